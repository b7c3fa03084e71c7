#pragma once

#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace kelpo::hub {
struct Route;
}

namespace kelpo::hub::openapi {

// The API document (OpenAPI 3.1) assembled from the route table: every route that declares an
// operation, under its path and method; the components its operations refer to; the security
// schemes. Built anew on every call.
core::json::Json document(const std::vector<Route>& routes);

// The document as indented JSON ending in a line feed: the body of GET /openapi.json.
std::string document_json(const std::vector<Route>& routes);

// The route's path as the document spells it: placeholders in lowerCamelCase ({item_id} ->
// {itemId}). `params` receives the placeholder names in path order.
std::string document_path(const std::string& route_template, std::vector<std::string>* params);

}  // namespace kelpo::hub::openapi
