#pragma once

namespace dova {

// Starts the platform's socket layer for the numeric address parser; false
// when it cannot start, which it says once on standard error. Where no
// start-up is needed it always succeeds.
bool StartSocketLayer();

}  // namespace dova
