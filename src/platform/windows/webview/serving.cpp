// The host's origins, answered in process: every request under them is caught by the web
// view's filters and answered by the host's handlers before the event returns, never by
// the network.
#include <shlwapi.h>

#include <WebView2.h>

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "platform/windows/webview/co_text.hpp"
#include "platform/windows/webview/web_origin.hpp"
#include "platform/windows/webview/webview2_view.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform::windows {
namespace {

const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 204:
      return L"No Content";
    case 403:
      return L"Forbidden";
    case 404:
      return L"Not Found";
    case 405:
      return L"Method Not Allowed";
    case 500:
      return L"Internal Server Error";
    default:
      return L"";
  }
}

// "Name: value" lines, as CreateWebResourceResponse takes them.
std::wstring header_block(const HttpResponse& response) {
  std::string block;
  for (const auto& [name, value] : response.headers) {
    if (!block.empty()) block += "\r\n";
    block += name + ": " + value;
  }
  return widen(block);
}

// The request as the host's handlers take it, its headers as the runtime gives them (a
// fetch from the page carries its Origin, a document's request its Referer). Nothing
// when even its address can't be read.
std::optional<SchemeRequest> read_request(ICoreWebView2WebResourceRequest* request) {
  SchemeRequest out;
  LPWSTR text = nullptr;
  if (FAILED(request->get_Uri(&text)) || text == nullptr) return std::nullopt;
  out.url = take_co_text(text);
  text = nullptr;
  out.method = SUCCEEDED(request->get_Method(&text)) ? take_co_text(text) : "GET";
  if (out.method.empty()) out.method = "GET";
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (FAILED(request->get_Headers(&headers)) || !headers || FAILED(headers->GetIterator(&it)) ||
      !it) {
    return out;
  }
  BOOL has = FALSE;
  while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(it->GetCurrentHeader(&name, &value))) {
      out.headers.emplace_back(take_co_text(name), take_co_text(value));
    }
    BOOL next = FALSE;
    if (FAILED(it->MoveNext(&next)) || !next) break;
  }
  return out;
}

HttpResponse plain_text(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

}  // namespace

Result<void> WebView2View::serve_origins() {
  HRESULT hr = view_->add_WebResourceRequested(
      com_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return answer(args);
          })
          .Get(),
      &resource_token_);
  if (FAILED(hr)) return fail(webview2_error(hr));
  // Requests of workers too, where the runtime can tell them apart.
  auto view22 = query<ICoreWebView2_22>(view_, IID_ICoreWebView2_22);
  const bool with_kinds = static_cast<bool>(view22);
  for (const std::string* origin : {&setup_.app_origin, &setup_.bridge_origin}) {
    const std::wstring filter = widen(*origin + "/*");
    hr = with_kinds ? view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                    : view_->AddWebResourceRequestedFilter(filter.c_str(),
                                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return fail(webview2_error(hr));
  }
  return {};
}

HRESULT WebView2View::answer(ICoreWebView2WebResourceRequestedEventArgs* args) {
  // Closed: the runtime raises nothing more, and there is nothing left to answer with.
  if (!environment_) return S_OK;
  const HttpResponse response = respond(args);
  ComPtr<IStream> body;
  body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                static_cast<UINT>(response.body.size())));
  if (!body) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> reply;
  HRESULT hr = environment_->CreateWebResourceResponse(body.Get(), response.status,
                                                       reason_phrase(response.status),
                                                       header_block(response).c_str(), &reply);
  if (FAILED(hr)) return hr;
  return args->put_Response(reply.Get());
}

HttpResponse WebView2View::respond(ICoreWebView2WebResourceRequestedEventArgs* args) {
  try {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    std::optional<SchemeRequest> read;
    if (SUCCEEDED(args->get_Request(&request)) && request) read = read_request(request.Get());
    if (!read) return plain_text(500, "the host could not read this request");
    if (under_origin(read->url, setup_.bridge_origin)) return setup_.serve_bridge(*read);
    if (under_origin(read->url, setup_.app_origin)) return setup_.serve_app(*read);
    // The filters' patterns are wider than the origins (another port, say): still the
    // host's to answer.
    return plain_text(404, "not found");
  } catch (const std::exception& e) {
    std::cerr << "kinlume: a request to the host failed: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "kinlume: a request to the host failed\n";
  }
  return plain_text(500, "the host could not answer this request");
}

}  // namespace kinlume::platform::windows
