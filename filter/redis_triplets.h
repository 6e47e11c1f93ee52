#pragma once

#include <memory>

#include "data_files.h"
#include "triplet_store.h"

namespace dova {

// The triplets of the shared store; nothing after the failure line when
// it cannot be used, with `*unreachable` set when it could not be reached.
std::unique_ptr<TripletStore> OpenRedisTriplets(const SharedStore& shared, bool* unreachable);

}  // namespace dova
