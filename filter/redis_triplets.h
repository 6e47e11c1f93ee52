#pragma once

#include <memory>
#include <string>

#include "data_files.h"
#include "triplet_store.h"

namespace dova {

// The triplets of the shared store; nothing after the failure line when
// it cannot be used, with `*unreachable` set when it could not be reached.
// The record of `first_key` (when not empty) is read as the store opens.
std::unique_ptr<TripletStore> OpenRedisTriplets(const SharedStore& shared, bool* unreachable,
                                                const std::string& first_key = {});

}  // namespace dova
