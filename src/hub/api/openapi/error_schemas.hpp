#pragma once

#include "hub/api/openapi/operation.hpp"

namespace kelpo::hub::openapi {

// `ErrorBody`, the schema of every error answer; it brings `ErrorDetail`.
Component error_body_component();
// `ErrorDetail`, the `error` member of `ErrorBody`.
Component error_detail_component();
// `FieldError`, one failure listed in `details.fields` of a validation error.
Component field_error_component();

}  // namespace kelpo::hub::openapi
