#pragma once

// Freeing what a handler is done with once the writer is let go.

#include <memory>
#include <utility>

#include "hub/api/context.hpp"

namespace kelpo::hub {

// Hands what the handler is done with (an order read for its answer, say) to the frame, which
// frees it once the request's work has committed, or been rolled back, so that the writer's
// hold does not pay for freeing it: what a handler holds is otherwise freed when it returns,
// before the frame commits.
template <class T>
void free_after_commit(Context& ctx, T spent) {
  ctx.after_commit([kept = std::make_shared<T>(std::move(spent))] {});
}

}  // namespace kelpo::hub
