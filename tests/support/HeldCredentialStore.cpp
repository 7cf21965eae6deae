// HeldCredentialStore is header-only; this unit keeps it compiled into the
// support library, so that its signal gets its meta-object.
#include "support/HeldCredentialStore.h"
