#pragma once

#include "envelope.h"
#include "settings.h"

namespace dova {

// The greylist test of every triplet of a complete envelope: 0 when every
// triplet passes, 1 when at least one is greylisted and none failed, a
// negative value on error (its message already on standard error).
int GreylistCheck(const Settings& settings, const Envelope& envelope);

}  // namespace dova
