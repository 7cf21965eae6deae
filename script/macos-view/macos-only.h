/* Used only by script/check-macos-view, included before everything else in
 * each file of the macOS view: the names that only macOS defines and that
 * Tamsel's macOS branches use, with the values of Apple's headers, so that
 * those branches compile against Linux's headers. A name missing here shows
 * up as a compile error of the check, never of a build. */
#pragma once

#define SO_NOSIGPIPE 0x1022                /* <sys/socket.h>: no SIGPIPE on a broken connection */
#define F_SETNOSIGPIPE 73                  /* <fcntl.h>: the same for a pipe or file descriptor */
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000 /* <spawn.h>: the child gets only the descriptors handed to it */
