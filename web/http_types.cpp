/*
 * Turns a request's target and form body into a decoded path and parameter list, and a filled-in
 * response into the bytes for the wire. DecodeRequestTarget reads the request's ContentType and
 * Body, so both must be set before it runs; Param then searches the list it built. The response
 * setters only fill fields, and nothing is formatted until SerializeResponse joins them.
 */
#include "web/http_types.h"

#include "platform/cp1250.h"
#include "platform/integer_text.h"
#include "platform/trim_blanks.h"

namespace zelmora {

namespace {

// Splits before decoding, so an escaped separator stays inside its value: "a=x+y%26z" gives a the
// value "x y&z". It appends, so pairs from an earlier call come first.
void AppendPairs(std::vector<std::pair<std::string, std::string>>& params, std::string_view text) {
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" separates: "a=b=c" gives a the value "b=c".
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      params.emplace_back(UrlDecode(pair, true), std::string());
    } else {
      params.emplace_back(UrlDecode(pair.substr(0, eq), true),
                          UrlDecode(pair.substr(eq + 1), true));
    }
  }
}

}  // namespace

// The first match wins, ignoring case. An absent parameter and an empty one both give an empty
// string.
std::string TzeHTTPRequest::Param(const std::string& name) const {
  for (const auto& [key, value] : Params) {
    if (SameText(key, name)) return value;
  }
  return std::string();
}

std::string TzeHTTPRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : Headers) {
    if (SameText(key, name)) return value;
  }
  return std::string();
}

void TzeHTTPResponse::SetText(std::string body, std::string content_type) {
  ContentText = std::move(body);
  ContentType = std::move(content_type);
  HasBody = true;
}

void TzeHTTPResponse::SetStream(std::string_view bytes, std::string content_type) {
  ContentText.assign(bytes.data(), bytes.size());
  ContentType = std::move(content_type);
  HasBody = true;
}

void TzeHTTPResponse::Redirect(const std::string& location) {
  ResponseNo = 302;
  ResponseText = "Moved Temporarily";
  Location = location;
}

void TzeHTTPResponse::SetStatus(int number, std::string text) {
  ResponseNo = number;
  ResponseText = std::move(text);
}

std::string UrlDecode(std::string_view text, bool plus_is_blank) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text; a cut-off or non-hex escape is kept as it stands.
    // "%C8" becomes the single byte 12 * 16 + 8 = 200, while a final "%" stays "%".
    if (c == '%' && i + 2 < text.size()) {
      int high = HexDigitValue(text[i + 1]);
      int low = HexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        result.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    result.push_back(plus_is_blank && c == '+' ? ' ' : c);
  }
  return result;
}

bool IsFormContentType(std::string_view content_type) {
  std::string_view media = TrimBlanks(content_type.substr(0, content_type.find(';')));
  return SameText(media, "application/x-www-form-urlencoded");
}

void DecodeRequestTarget(TzeHTTPRequest& request, std::string_view target) {
  // An absolute-form target ("http://host/path") names the path after the
  // authority.
  if (StartsWithText(target, "http://") || StartsWithText(target, "https://")) {
    size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  size_t question = target.find('?');
  // The "?" is found before decoding, so "%3F" stays part of the path; a "+" in the path is no
  // blank.
  request.Document = UrlDecode(target.substr(0, question), false);
  request.Query =
      question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
  request.Params.clear();
  // Body pairs go in first, so Param prefers them to query pairs of the same name.
  if (IsFormContentType(request.ContentType)) AppendPairs(request.Params, request.Body);
  AppendPairs(request.Params, request.Query);
}

std::string SerializeResponse(const TzeHTTPResponse& response, bool head_request) {
  std::string out;
  out.reserve(240 + (response.HasBody && !head_request ? response.ContentText.size() : 0));
  out += "HTTP/1.1 ";
  out += std::to_string(response.ResponseNo);
  out += ' ';
  out += response.ResponseText;
  out += "\r\nConnection: close\r\nContent-Type: ";
  out += response.ContentType.empty() ? "text/html" : response.ContentType;
  out += "\r\n";
  if (response.HasBody) {
    out += "Content-Length: ";
    // HEAD also gets the length of the body that is left out below.
    out += std::to_string(response.ContentText.size());
    out += "\r\n";
  }
  if (!response.Location.empty()) {
    out += "Location: ";
    out += response.Location;
    out += "\r\n";
  }
  if (!response.Authenticate.empty()) {
    out += "WWW-Authenticate: ";
    out += response.Authenticate;
    out += "\r\n";
  }
  // A page of another site must not show these in a frame: a click there
  // would be the admin's own, same-origin click.
  out += "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";
  out += "Server: ZelmoraC\r\n\r\n";
  if (response.HasBody && !head_request) out += response.ContentText;
  return out;
}

}  // namespace zelmora
