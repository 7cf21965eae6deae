/* Used only by script/check-macos-view without a macOS SDK, included before
 * everything else in each file it compiles: what Linux's compiler and C
 * library say about the system is taken back, so that Qt's and asio's headers
 * and the project's own do not take their Linux branches. Qt is first asked
 * which system it is on (it knows no system without one) and then told it is
 * on macOS; googletest, which would otherwise think itself on a system
 * without death tests, settles its platform first too. asio, seeing neither
 * Linux nor Apple, uses its portable select reactor instead of epoll. */
#pragma once

#include <features.h>
#include <QtCore/qsystemdetection.h>
#if defined(__cplusplus) && __has_include(<gtest/internal/gtest-port.h>)
#include <gtest/internal/gtest-port.h>
#endif

#undef __linux__
#undef __linux
#undef linux
#undef __gnu_linux__
#undef __GLIBC__
#undef __GLIBC_MINOR__
#undef __GNU_LIBRARY__
#undef Q_OS_LINUX
#ifndef Q_OS_MACOS
#define Q_OS_MACOS
#endif
