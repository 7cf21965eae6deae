/* A stand-in for macOS's <xlocale.h>, used only by script/check-macos-view on
 * Linux, where glibc has no such header. macOS declares the locale-taking
 * functions (strtof_l, ...) there; glibc declares them in <stdlib.h> and
 * <locale.h>, so this only proves that the include is where macOS needs it,
 * not what Apple's header holds. */
#pragma once
#include <locale.h>
#include <stdlib.h>
