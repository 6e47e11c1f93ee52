#pragma once

#include <memory>

#include "settings.h"
#include "triplet_store.h"

namespace dova {

// The triplets of the shared store named by the settings; nothing after
// the failure line when it cannot be used.
std::unique_ptr<TripletStore> OpenRedisTriplets(const Settings& settings);

}  // namespace dova
