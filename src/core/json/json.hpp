#pragma once

// Everything a record declaration and its users need: descriptors, reading, writing, schema.
#include "core/json/patch.hpp"
#include "core/json/read.hpp"
#include "core/json/record.hpp"
#include "core/json/schema.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "core/json/writer.hpp"
