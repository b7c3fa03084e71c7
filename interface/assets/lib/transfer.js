// Moving files to and from the hub outside JSON: a photo sent with its progress (fetch cannot
// report an upload's progress, XMLHttpRequest can) and a file the hub answers saved as a
// download. Both carry the token and the staff session as the API client does.
import { ApiError } from "./api.js";
import { busy } from "./dom.js";
import { t } from "./i18n.js";

function headersOf(api) {
  const headers = { authorization: `Bearer ${api.endpoint.token}` };
  if (api.session) headers["x-staff-session"] = api.session.token;
  return headers;
}

function parse(text) {
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

// PUTs `file` to `path`; `onProgress(fraction)` follows the bytes sent. Answers the parsed JSON.
export function upload(api, path, file, onProgress) {
  return busy(
    () =>
      new Promise((resolve, reject) => {
        const xhr = new XMLHttpRequest();
        xhr.open("PUT", api.endpoint.url + path);
        for (const [name, value] of Object.entries(headersOf(api))) xhr.setRequestHeader(name, value);
        xhr.setRequestHeader("content-type", file.type || "application/octet-stream");
        xhr.upload.onprogress = (event) => event.lengthComputable && onProgress(event.loaded / event.total);
        xhr.onload = () => {
          const body = parse(xhr.responseText);
          if (xhr.status >= 200 && xhr.status < 300) {
            onProgress(1);
            resolve(body);
          } else reject(new ApiError(xhr.status, body, path));
        };
        xhr.onerror = () => reject(new ApiError(0, null));
        xhr.send(file);
      }),
    { label: t("transfer.uploading_the_photo") },
  );
}

// GETs `path` and hands the answer to the browser as a download named `filename`.
export async function download(api, path, filename, { button } = {}) {
  const blob = await busy(
    async () => {
      let response;
      try {
        response = await fetch(api.endpoint.url + path, { headers: headersOf(api), cache: "no-store" });
      } catch {
        throw new ApiError(0, null);
      }
      if (!response.ok) throw new ApiError(response.status, parse(await response.text()), path);
      return response.blob();
    },
    { label: t("transfer.preparing_the_file"), button },
  );
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = filename;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  return blob;
}
