#pragma once

#include <memory>

#include "data_files.h"
#include "triplet_store.h"

namespace dova {

// The triplets of the shared store; nothing after the failure line when
// it cannot be used.
std::unique_ptr<TripletStore> OpenRedisTriplets(const SharedStore& shared);

}  // namespace dova
