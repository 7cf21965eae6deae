#pragma once

// When the sync reads the shoot's records again: at the first tick after a
// start, and then every 42 ticks (3.5 minutes).
class RefreshGate {
public:
    // The next check opens the gate, whatever the ticks since the last read.
    void openAtNextCheck() { pending_ = true; }
    // A tick of the sync has passed; returns the ticks since the last read.
    int tick() { return ++ticks_; }
    // Whether a read is due now; a due read is taken and the count starts over.
    bool take()
    {
        if (!pending_ && ticks_ != kEvery)
            return false;
        pending_ = false;
        ticks_ = 0;
        return true;
    }
    // Whether the next check opens the gate, whatever the ticks.
    bool pending() const { return pending_; }
    int ticks() const { return ticks_; }

    static constexpr int kEvery = 42;

private:
    bool pending_ = true;
    int ticks_ = 1;
};
