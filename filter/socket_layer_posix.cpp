#include "socket_layer.h"

namespace dova {

// getaddrinfo and getnameinfo need no start-up here.
bool StartSocketLayer() { return true; }

}  // namespace dova
