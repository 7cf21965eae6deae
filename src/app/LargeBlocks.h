#pragma once

namespace tamsel {

// Large blocks go back to the system as soon as they are freed. glibc raises
// the size from which it maps a block of its own each time such a block is
// freed, so that blocks of a few MB (a long day's timesheet, read again at
// every tick) then come from the heap and stay with the process once freed:
// the Timesheet of 40,000 entries kept some 50 MB more than it used. A fixed
// size of 1 MB keeps them out of the heap, as macOS's allocator does by
// itself. Called first thing at start; nothing elsewhere.
void returnLargeBlocks();

}  // namespace tamsel
