#!/usr/bin/env bash
# Black-box test of the menu on `kelpo hub`: categories, tax rates with the default moving,
# products with their availability event, PNG and WebP photo uploads, the photo and its
# thumbnail revalidated by entity tag, and the whole menu read by a station screen. The image
# library is mapped only once the first photo comes, and a hub without it answers photo uploads
# with a clear refusal while the rest of the menu works.
# Usage: hub_menu_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_menu_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

code_of() { "$@" -o /dev/null | tr -d ' '; }
KEY=0
made() {  # session, path, body: the created record (201 checked), with a fresh Idempotency-Key
  KEY=$((KEY + 1))
  local answer
  answer=$(staff_call "$1" POST "$2" "${JSON[@]}" -H "Idempotency-Key: menu-$KEY" -d "$3")
  check_eq "POST $2 answers 201" 201 "${answer##* }"
  MADE=${answer% *}
}

start_hub
require_lan
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(code_of local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP")"
OWNER=$(sign_in "$(sql "SELECT id FROM staff WHERE name = 'Ana'")" 0123)
made "$OWNER" /staff '{"name":"Mia","role":"manager","pin":"13579"}'
MANAGER=$(sign_in "$(member "$MADE" 'j["id"]' | tr -d '"')" 13579)
IVA=$(sql "SELECT id FROM tax_rate WHERE name = 'IVA'")

# --- categories
made "$MANAGER" /categories '{"name":"  Bebidas "}'
check_eq "a new category: trimmed, gray, first" '["Bebidas","#9ca3af",0,null]' \
  "$(member "$MADE" '[j["name"], j["color"], j["sort"], j["stationId"]]')"
DRINKS=$(member "$MADE" 'j["id"]' | tr -d '"')
made "$MANAGER" /categories '{"name":"Postres","color":"#FFAA00"}'
SWEETS=$(member "$MADE" 'j["id"]' | tr -d '"')
check_eq "the second category comes next, its colour lower-cased" '["#ffaa00",1]' \
  "$(member "$MADE" '[j["color"], j["sort"]]')"
check_eq "an empty category archives with 204" 204 "$(code_of staff_call "$MANAGER" DELETE "/categories/$SWEETS")"
check_eq "and is kept, archived" 1 "$(sql "SELECT COUNT(*) FROM category WHERE id = '$SWEETS' AND archived_at IS NOT NULL")"
check_eq "a second archive is 404" 404 "$(code_of staff_call "$MANAGER" DELETE "/categories/$SWEETS")"

# --- tax rates: the owner's, and the default moves
check_eq "a manager may not add tax rates" 403 \
  "$(code_of staff_call "$MANAGER" POST /tax-rates "${JSON[@]}" -H "Idempotency-Key: no" -d '{"name":"Cero","rateBp":0}')"
made "$OWNER" /tax-rates '{"name":"Cero","rateBp":0,"isDefault":true}'
ZERO=$(member "$MADE" 'j["id"]' | tr -d '"')
check_eq "the new default" '[true,1]' "$(member "$MADE" '[j["isDefault"], j["sort"]]')"
check_eq "the old default lost its flag, one event for the move" "0|1|0" \
  "$(sql "SELECT (SELECT is_default FROM tax_rate WHERE id = '$IVA'), (SELECT COUNT(*) FROM event WHERE type = 'tax_rate.created' AND entity_id = '$ZERO'), (SELECT COUNT(*) FROM event WHERE type = 'tax_rate.updated')")"
check_eq "the default cannot be archived" \
  '{"error":{"code":"default_tax_rate","message":"Choose another default rate first"}} 409' \
  "$(staff_call "$OWNER" DELETE "/tax-rates/$ZERO")"
check_eq "the default moves back by an update" true \
  "$(member "$(staff_call "$OWNER" PATCH "/tax-rates/$IVA" "${JSON[@]}" -d '{"isDefault":true}' | sed 's/ 200$//')" 'j["isDefault"]')"

# --- products
made "$MANAGER" /products "{\"categoryId\":\"$DRINKS\",\"name\":\" Agua \",\"priceCents\":2500}"
WATER=$(member "$MADE" 'j["id"]' | tr -d '"')
check_eq "a product takes the default rate and all eighteen members" \
  "[\"$IVA\",18,true,0,null]" \
  "$(member "$MADE" '[j["taxRateId"], len(j), j["available"], j["sort"], j["photoUrl"]]')"
check_eq "a category with a product cannot be archived" 409 "$(code_of staff_call "$MANAGER" DELETE "/categories/$DRINKS")"
OFF=$(staff_call "$MANAGER" PATCH "/products/$WATER" "${JSON[@]}" -d '{"available":false}')
check_eq "off sale" "200 false" "${OFF##* } $(member "${OFF% *}" 'j["available"]')"
check_eq "taking it off sale is a product.availability event" "product.availability|0|$(sql "SELECT id FROM staff WHERE name = 'Mia'")" \
  "$(sql "SELECT type || '|' || json_extract(payload, '$.available') || '|' || staff_id FROM event WHERE entity_id = '$WATER' ORDER BY seq DESC LIMIT 1")"

# --- photos: a PNG, then a WebP
PNG="$WORK/photo.png"
python3 - "$PNG" <<'EOF'
import struct, sys, zlib
w, h = 1200, 900
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\x00" + bytes([200, 30, 30, 128]) * w for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
vips_maps() { grep -c 'libvips' "/proc/$HUB_PID/maps"; }
check_eq "no photo yet: the image library is not mapped" 0 "$(vips_maps)"
UP=$(staff_call "$MANAGER" PUT "/products/$WATER/photo" -H "Content-Type: image/png" --data-binary "@$PNG")
check_eq "the PNG upload answers the product" 200 "${UP##* }"
check_eq "the first photo mapped the image library" 1 "$(($(vips_maps) > 0))"
VERSION=$(member "${UP% *}" 'j["photoVersion"]')
check_eq "its photo URL carries the version" "\"/api/v1/products/$WATER/photo?v=$VERSION\"" "$(member "${UP% *}" 'j["photoUrl"]')"
check_eq "stored as an 800 x 600 JPEG with its thumbnail" "image/jpeg|800|600|1" \
  "$(sql "SELECT content_type || '|' || width || '|' || height || '|' || (thumb IS NOT NULL) FROM product_photo WHERE product_id = '$WATER'")"

WEBP="$WORK/photo.webp"
echo 'UklGRvgAAABXRUJQVlA4WAoAAAAIAAAAPwAALwAAVlA4TBcAAAAvP8ALAAdQs86Uuf8BICH8Xy9G9D/1AwBFWElGugAAAEV4aWYAAElJKgAIAAAABgASAQMAAQAAAAEAAAAaAQUAAQAAAFYAAAAbAQUAAQAAAF4AAAAoAQMAAQAAAAIAAAATAgMAAQAAAAEAAABphwQAAQAAAGYAAAAAAAAAOGMAAOgDAAA4YwAA6AMAAAYAAJAHAAQAAAAwMjEwAZEHAAQAAAABAgMAAKAHAAQAAAAwMTAwAaADAAEAAAD//wAAAqAEAAEAAABAAAAAA6AEAAEAAAAwAAAAAAAAAA==' | base64 -d >"$WEBP"
UP=$(staff_call "$MANAGER" PUT "/products/$WATER/photo" -H "Content-Type: application/octet-stream" --data-binary "@$WEBP")
check_eq "the WebP upload answers the product" 200 "${UP##* }"
NEWER=$(member "${UP% *}" 'j["photoVersion"]')
check_eq "a new upload gives a larger version" 1 "$((NEWER > VERSION))"
check_eq "a small photo keeps its size" "64|48" \
  "$(sql "SELECT width || '|' || height FROM product_photo WHERE product_id = '$WATER'")"
check_eq "text is not an image" \
  '{"error":{"code":"not_an_image","message":"Use a JPEG, PNG or WebP photo"}} 422' \
  "$(staff_call "$MANAGER" PUT "/products/$WATER/photo" -H "Content-Type: image/jpeg" --data-binary 'hello')"

# --- reading the photo and its thumbnail, revalidated by entity tag
read_photo() {  # query, [If-None-Match]: prints "status|content type|etag|cache-control|bytes"
  local headers="$WORK/headers" body="$WORK/body"
  local extra=()
  [[ -n "${2:-}" ]] && extra=(-H "If-None-Match: $2")
  local status
  rm -f "$body"  # curl leaves the file alone when an answer has no body
  status=$(curl -sS -D "$headers" -o "$body" -w '%{http_code}' -H "Authorization: Bearer $TOKEN" \
    -H "X-Staff-Session: $OWNER" "${extra[@]}" "$API/products/$WATER/photo?$1")
  header() { grep -i "^$1:" "$headers" | cut -d' ' -f2- | tr -d '\r'; }
  echo "$status|$(header content-type)|$(header etag)|$(header cache-control)|$(cat "$body" 2>/dev/null | wc -c | tr -d ' ')"
}
TAG="\"$WATER-$NEWER\""
PHOTO=$(read_photo "v=$NEWER")
check_contains "the photo, cacheable for a year" "200|image/jpeg|$TAG|private, max-age=31536000, immutable|" "$PHOTO"
check_eq "a matching entity tag is 304 without a body" "304||$TAG|private, max-age=31536000, immutable|0" \
  "$(read_photo "v=$NEWER" "$TAG")"
check_contains "a stale version is revalidated" "200|image/jpeg|$TAG|private, no-cache|" "$(read_photo "v=$VERSION")"
THUMB_TAG="\"$WATER-$NEWER-thumb\""
check_contains "the thumbnail" "200|image/jpeg|$THUMB_TAG|private, no-cache|" "$(read_photo "size=thumb")"
check_eq "the thumbnail's tag answers 304" "304||$THUMB_TAG|private, no-cache|0" "$(read_photo "size=thumb" "$THUMB_TAG")"

# --- a station screen reads the whole menu with its device token alone
token_of() { printf '%064x' "$1"; }
KDS=$(token_of 11)
sql "INSERT INTO device (id, name, kind, token_hash, created_at, updated_at) VALUES ('dev-kds', 'Cocina', 'kds', '$(printf '%s' "$KDS" | sha256sum | cut -d' ' -f1)', 1, 1)"
kds_call() {  # method, path, curl arguments: prints "body status"
  local method=$1 path=$2
  shift 2
  "${PINNED[@]}" -w ' %{http_code}' -X "$method" -H "Authorization: Bearer $KDS" "$@" "$LAN$path"
}
MENU=$(kds_call GET /menu)
check_eq "a station screen reads the menu" 200 "${MENU##* }"
check_eq "the menu's lists" "[[\"categories\",\"products\",\"taxRates\",\"stations\"],[\"Bebidas\"],[\"Agua\"],[\"IVA\",\"Cero\"],[true]]" \
  "$(member "${MENU% *}" '[list(j), [c["name"] for c in j["categories"]], [p["name"] for p in j["products"]], [t["name"] for t in j["taxRates"]], [j["products"][0]["photoVersion"] == '"$NEWER"']]')"
check_eq "a station screen may not read photos" 403 "$(code_of kds_call GET "/products/$WATER/photo")"
check_eq "nor upload them" 403 "$(code_of kds_call PUT "/products/$WATER/photo" --data-binary "@$WEBP")"

# --- removing the photo, archiving the product
check_eq "removal answers the product without a photo" "200 null" \
  "$(R=$(staff_call "$MANAGER" DELETE "/products/$WATER/photo"); echo "${R##* } $(member "${R% *}" 'j["photoUrl"]')")"
check_contains "then the photo is gone" "404|" "$(read_photo "")"
check_eq "archiving the product answers 204" 204 "$(code_of staff_call "$MANAGER" DELETE "/products/$WATER")"
check_eq "the product stays, archived" 1 "$(sql "SELECT COUNT(*) FROM product WHERE id = '$WATER' AND archived_at IS NOT NULL")"
check_eq "the document lists the menu operations" '["archiveCategory","archiveProduct","archiveTaxRate","createCategory","createProduct","createProductPage","createTaxRate","duplicateProduct","getMenu","getProductPage","getProductPhoto","removeProductPhoto","saveProductPage","setProductPhoto","updateCategory","updateProduct","updateTaxRate"]' \
  "$(curl -sS "$API/openapi.json" | member_stdin 'sorted(o["operationId"] for p in j["paths"].values() for o in p.values() if o.get("tags") == ["menu"])')"

stop_hub

# --- a hub whose image library cannot be loaded: photos are refused, the menu works
KELPO_VIPS_LIBRARY=libkelpo-no-such-library.so.0 start_hub "$DATA" 0 "$WORK/hub-without-photos.log"
MANAGER=$(sign_in "$(sql "SELECT id FROM staff WHERE name = 'Mia'")" 13579)
made "$MANAGER" /products "{\"categoryId\":\"$DRINKS\",\"name\":\"Horchata\",\"priceCents\":3000}"
HORCHATA=$(member "$MADE" 'j["id"]' | tr -d '"')
UNAVAILABLE='{"error":{"code":"photos_unavailable","message":"This hub cannot process photos: its image library (libvips) could not be loaded"}} 503'
check_eq "without the image library a photo upload is refused" "$UNAVAILABLE" \
  "$(staff_call "$MANAGER" PUT "/products/$HORCHATA/photo" -H "Content-Type: image/png" --data-binary "@$PNG")"
check_eq "and so is the next one" "$UNAVAILABLE" \
  "$(staff_call "$MANAGER" PUT "/products/$HORCHATA/photo" -H "Content-Type: image/png" --data-binary "@$PNG")"
check_eq "the product is kept without a photo, and the menu still reads" '["Horchata",null]' \
  "$(R=$(staff_call "$MANAGER" GET /menu); member "${R% *}" '[[p["name"], p["photoUrl"]] for p in j["products"] if p["id"] == "'"$HORCHATA"'"][0]')"
check_eq "the reason is logged once, naming the library" 1 \
  "$(grep -c 'photos cannot be processed: libkelpo-no-such-library.so.0' "$HUB_LOG")"
stop_hub "$HUB_PID" "the hub without photos stops cleanly"
finish
