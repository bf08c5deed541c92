// A stand-in WebView2 runtime: EmbeddedBrowserWebView.dll, loaded by Microsoft's real
// loader from <WEBVIEW2_BROWSER_EXECUTABLE_FOLDER>\EBWebView\x64\. It is a test double of
// the engine, not an engine: it implements the calls the host makes, writes each of them
// to the log named by KINLUME_STANDIN_LOG, and once the host navigates it plays the
// steps of KINLUME_STANDIN_STEPS as the page would:
//
//   request <url>                    the page requests <url>: the host's answer is logged
//                                    (status, headers) and its body written to <log>.<n>
//   message <sender url> <text>      the document at <sender url> posts <text> ("{KEY}"
//                                    becomes the bridge key found in the host's scripts)
//   close                            the user closes the window
//
// Every WebView2 interface is used through its C form (lpVtbl), so each object fills only
// the slots it needs; any other method answers E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <WebView2.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string narrow(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}
std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}
std::string env(const char* name) {
  wchar_t value[4096];
  const DWORD n = GetEnvironmentVariableW(widen(name).c_str(), value, 4096);
  return n > 0 && n < 4096 ? narrow(value) : "";
}
wchar_t* co_copy(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return out;
}

// One line per call, flushed at once: the test reads the file after the host has ended.
void log(const std::string& line) {
  static std::string path = env("KINLUME_STANDIN_LOG");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << '\n';
}

// Work for later, on the host's thread, from its own message loop.
std::deque<std::function<void()>> g_later;
HWND g_later_window = nullptr;
void later(std::function<void()> task) {
  if (g_later_window == nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_APP + 7 && !g_later.empty()) {
        auto next = std::move(g_later.front());
        g_later.pop_front();
        next();
        return 0;
      }
      return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = L"KinlumeStandInTasks";
    wc.hInstance = GetModuleHandleW(nullptr);
    RegisterClassW(&wc);
    g_later_window = CreateWindowW(L"KinlumeStandInTasks", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, wc.hInstance, nullptr);
  }
  g_later.push_back(std::move(task));
  PostMessageW(g_later_window, WM_APP + 7, 0, 0);
}

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// A vtable of type V with every slot answering E_NOTIMPL, to be filled in.
template <typename V>
V blank_vtable() {
  V table;
  auto** slots = reinterpret_cast<void**>(&table);
  for (std::size_t i = 0; i < sizeof(V) / sizeof(void*); ++i) {
    slots[i] = reinterpret_cast<void*>(&not_implemented);
  }
  return table;
}

// The common part of every object: its vtable, a count, and the IIDs it answers to.
struct Object {
  const void* vtable;
  LONG references = 1;
  std::vector<const IID*> iids;
};

HRESULT STDMETHODCALLTYPE query(void* self, REFIID iid, void** out) {
  auto* object = static_cast<Object*>(self);
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = self;
    ++object->references;
    return S_OK;
  }
  for (const IID* known : object->iids) {
    if (IsEqualIID(iid, *known)) {
      *out = self;
      ++object->references;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE add_ref(void* self) { return ++static_cast<Object*>(self)->references; }
// The stand-in lives as long as the process: nothing is freed.
ULONG STDMETHODCALLTYPE release(void* self) { return --static_cast<Object*>(self)->references; }

template <typename V>
void set_unknown(V& table) {
  table.QueryInterface = reinterpret_cast<decltype(table.QueryInterface)>(&query);
  table.AddRef = reinterpret_cast<decltype(table.AddRef)>(&add_ref);
  table.Release = reinterpret_cast<decltype(table.Release)>(&release);
}

// --- state of the one web view ------------------------------------------------------
HWND g_parent = nullptr;
ICoreWebView2WebResourceRequestedEventHandler* g_resource_handler = nullptr;
ICoreWebView2WebMessageReceivedEventHandler* g_message_handler = nullptr;
std::vector<std::string> g_scripts;
std::string g_source;
int g_body_count = 0;
struct Response;
Response* g_response = nullptr;
void* g_view = nullptr;

// --- the response the host makes ---------------------------------------------------
struct Response : Object {
  int status = 0;
  std::string reason, headers, body;
};
ICoreWebView2WebResourceResponseVtbl g_response_vtable = [] {
  auto t = blank_vtable<ICoreWebView2WebResourceResponseVtbl>();
  set_unknown(t);
  return t;
}();

// --- a request ----------------------------------------------------------------------
struct Iterator : Object {};
ICoreWebView2HttpHeadersCollectionIteratorVtbl g_iterator_vtable = [] {
  auto t = blank_vtable<ICoreWebView2HttpHeadersCollectionIteratorVtbl>();
  set_unknown(t);
  t.get_HasCurrentHeader = [](ICoreWebView2HttpHeadersCollectionIterator*, BOOL* has) {
    *has = FALSE;
    return S_OK;
  };
  return t;
}();
struct Headers : Object {};
ICoreWebView2HttpRequestHeadersVtbl g_headers_vtable = [] {
  auto t = blank_vtable<ICoreWebView2HttpRequestHeadersVtbl>();
  set_unknown(t);
  t.GetIterator = [](ICoreWebView2HttpRequestHeaders*,
                     ICoreWebView2HttpHeadersCollectionIterator** out) {
    auto* it = new Iterator;
    it->vtable = &g_iterator_vtable;
    it->iids = {&IID_ICoreWebView2HttpHeadersCollectionIterator};
    *out = reinterpret_cast<ICoreWebView2HttpHeadersCollectionIterator*>(it);
    return S_OK;
  };
  return t;
}();
struct Request : Object {
  std::string url;
};
ICoreWebView2WebResourceRequestVtbl g_request_vtable = [] {
  auto t = blank_vtable<ICoreWebView2WebResourceRequestVtbl>();
  set_unknown(t);
  t.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) {
    *out = co_copy(reinterpret_cast<Request*>(self)->url);
    return S_OK;
  };
  t.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* out) {
    *out = co_copy("GET");
    return S_OK;
  };
  t.get_Headers = [](ICoreWebView2WebResourceRequest*, ICoreWebView2HttpRequestHeaders** out) {
    auto* h = new Headers;
    h->vtable = &g_headers_vtable;
    h->iids = {&IID_ICoreWebView2HttpRequestHeaders};
    *out = reinterpret_cast<ICoreWebView2HttpRequestHeaders*>(h);
    return S_OK;
  };
  return t;
}();
struct RequestArgs : Object {
  Request* request;
};
ICoreWebView2WebResourceRequestedEventArgsVtbl g_request_args_vtable = [] {
  auto t = blank_vtable<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
  set_unknown(t);
  t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                     ICoreWebView2WebResourceRequest** out) {
    *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(
        reinterpret_cast<RequestArgs*>(self)->request);
    return S_OK;
  };
  t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs*,
                      ICoreWebView2WebResourceResponse* response) {
    g_response = reinterpret_cast<Response*>(response);
    return S_OK;
  };
  t.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  };
  return t;
}();

// --- a web message --------------------------------------------------------------------
struct MessageArgs : Object {
  std::string source, text;
};
ICoreWebView2WebMessageReceivedEventArgsVtbl g_message_args_vtable = [] {
  auto t = blank_vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
  set_unknown(t);
  t.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
    *out = co_copy(reinterpret_cast<MessageArgs*>(self)->source);
    return S_OK;
  };
  t.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
    *out = co_copy(reinterpret_cast<MessageArgs*>(self)->text);
    return S_OK;
  };
  return t;
}();

// --- settings ---------------------------------------------------------------------------
struct Settings : Object {};
#define LOGGED_SETTING(name)                               \
  t.name = [](ICoreWebView2Settings5*, BOOL value) {       \
    log(std::string("setting " #name " ") + (value ? "1" : "0")); \
    return S_OK;                                           \
  }
ICoreWebView2Settings5Vtbl g_settings_vtable = [] {
  auto t = blank_vtable<ICoreWebView2Settings5Vtbl>();
  set_unknown(t);
  LOGGED_SETTING(put_IsScriptEnabled);
  LOGGED_SETTING(put_IsWebMessageEnabled);
  LOGGED_SETTING(put_AreDefaultScriptDialogsEnabled);
  LOGGED_SETTING(put_IsStatusBarEnabled);
  LOGGED_SETTING(put_AreDevToolsEnabled);
  LOGGED_SETTING(put_AreDefaultContextMenusEnabled);
  LOGGED_SETTING(put_IsZoomControlEnabled);
  LOGGED_SETTING(put_IsBuiltInErrorPageEnabled);
  LOGGED_SETTING(put_IsPinchZoomEnabled);
  return t;
}();

// --- the steps the page plays -------------------------------------------------------
std::string bridge_key() {
  const std::string marker = "\"key\":\"";
  for (const std::string& script : g_scripts) {
    const auto at = script.find(marker);
    if (at != std::string::npos) return script.substr(at + marker.size(), 32);
  }
  return "";
}

void request(const std::string& url) {
  auto* r = new Request;
  r->vtable = &g_request_vtable;
  r->iids = {&IID_ICoreWebView2WebResourceRequest};
  r->url = url;
  auto* args = new RequestArgs;
  args->vtable = &g_request_args_vtable;
  args->iids = {&IID_ICoreWebView2WebResourceRequestedEventArgs};
  args->request = r;
  g_response = nullptr;
  if (g_resource_handler == nullptr) return log("request " + url + " -> no handler");
  g_resource_handler->lpVtbl->Invoke(g_resource_handler, static_cast<ICoreWebView2*>(g_view),
                                     reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
  if (g_response == nullptr) return log("request " + url + " -> unanswered");
  const std::string body_file = env("KINLUME_STANDIN_LOG") + "." + std::to_string(++g_body_count);
  std::ofstream(body_file, std::ios::binary) << g_response->body;
  std::string headers = g_response->headers;
  for (auto& c : headers) {
    if (c == '\r') c = '|';
    if (c == '\n') c = ' ';
  }
  log("response " + url + " status=" + std::to_string(g_response->status) + " reason=" +
      g_response->reason + " headers=" + headers + " body=" + body_file);
}

void message(const std::string& source, std::string text) {
  const auto at = text.find("{KEY}");
  if (at != std::string::npos) text.replace(at, 5, bridge_key());
  static unsigned next_id = 41;
  const std::string frame = std::to_string(++next_id) + "\n" + text;
  auto* args = new MessageArgs;
  args->vtable = &g_message_args_vtable;
  args->iids = {&IID_ICoreWebView2WebMessageReceivedEventArgs};
  args->source = source;
  args->text = frame;
  log("page->host " + std::to_string(next_id) + " from " + source);
  if (g_message_handler == nullptr) return log("no message handler");
  g_message_handler->lpVtbl->Invoke(g_message_handler, static_cast<ICoreWebView2*>(g_view),
                                    reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
}

void play(std::vector<std::string> steps, std::size_t next) {
  if (next >= steps.size()) return;
  const std::string& step = steps[next];
  std::istringstream in(step);
  std::string verb;
  in >> verb;
  if (verb == "request") {
    std::string url;
    in >> url;
    request(url);
  } else if (verb == "message") {
    std::string source;
    in >> source;
    std::string text;
    std::getline(in, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    message(source, text);
  } else if (verb == "close") {
    log("closing the window");
    PostMessageW(g_parent, WM_CLOSE, 0, 0);
    return;
  }
  // Each step after what the host posted meanwhile (its replies to the last one).
  later([steps = std::move(steps), next] { later([steps, next] { play(steps, next + 1); }); });
}

void start_page() {
  std::vector<std::string> steps;
  std::ifstream in(env("KINLUME_STANDIN_STEPS"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) steps.push_back(line);
  }
  later([steps] { play(steps, 0); });
}

// --- the web view -----------------------------------------------------------------------
struct View : Object {};
ICoreWebView2_22Vtbl g_view_vtable = [] {
  auto t = blank_vtable<ICoreWebView2_22Vtbl>();
  set_unknown(t);
  t.get_Settings = [](ICoreWebView2_22*, ICoreWebView2Settings** out) {
    static Settings settings;
    settings.vtable = &g_settings_vtable;
    settings.iids = {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                     &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                     &IID_ICoreWebView2Settings5};
    *out = reinterpret_cast<ICoreWebView2Settings*>(&settings);
    return S_OK;
  };
  t.add_WebResourceRequested = [](ICoreWebView2_22*,
                                  ICoreWebView2WebResourceRequestedEventHandler* handler,
                                  EventRegistrationToken* token) {
    handler->lpVtbl->AddRef(handler);
    g_resource_handler = handler;
    token->value = 1;
    log("add_WebResourceRequested");
    return S_OK;
  };
  t.AddWebResourceRequestedFilter = [](ICoreWebView2_22*, LPCWSTR uri,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    log("filter " + narrow(uri) + " context=" + std::to_string(context));
    return S_OK;
  };
  t.AddWebResourceRequestedFilterWithRequestSourceKinds =
      [](ICoreWebView2_22*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(kinds));
        log("filter " + narrow(uri) + " context=" + std::to_string(context) + " kinds=" + hex);
        return S_OK;
      };
  t.AddScriptToExecuteOnDocumentCreated =
      [](ICoreWebView2_22*, LPCWSTR script,
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
        g_scripts.push_back(narrow(script));
        const std::string& text = g_scripts.back();
        const bool top_only = text.rfind("if (window === window.top) {", 0) == 0;
        log("script " + std::to_string(g_scripts.size()) + " top_only=" + (top_only ? "1" : "0") +
            " bridge=" + (text.find("__HOST_BRIDGE__") != std::string::npos ? "1" : "0") +
            " shim=" + (text.find("messageHandlers") != std::string::npos &&
                                text.find("chrome.webview") != std::string::npos
                            ? "1"
                            : "0"));
        handler->lpVtbl->AddRef(handler);
        const std::string id = std::to_string(g_scripts.size());
        later([handler, id] {
          handler->lpVtbl->Invoke(handler, S_OK, widen(id).c_str());
          handler->lpVtbl->Release(handler);
        });
        return S_OK;
      };
  t.add_WebMessageReceived = [](ICoreWebView2_22*,
                                ICoreWebView2WebMessageReceivedEventHandler* handler,
                                EventRegistrationToken* token) {
    handler->lpVtbl->AddRef(handler);
    g_message_handler = handler;
    token->value = 2;
    log("add_WebMessageReceived");
    return S_OK;
  };
  t.PostWebMessageAsString = [](ICoreWebView2_22*, LPCWSTR text) {
    std::string frame = narrow(text);
    for (auto& c : frame) {
      if (c == '\n') c = ' ';
    }
    log("host->page " + frame);
    return S_OK;
  };
  t.Navigate = [](ICoreWebView2_22*, LPCWSTR uri) {
    g_source = narrow(uri);
    log("navigate " + g_source);
    start_page();
    return S_OK;
  };
  t.get_Source = [](ICoreWebView2_22*, LPWSTR* out) {
    *out = co_copy(g_source);
    return S_OK;
  };
  t.ExecuteScript = [](ICoreWebView2_22*, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) {
    log("execute_script");
    return S_OK;
  };
  t.remove_WebResourceRequested = [](ICoreWebView2_22*, EventRegistrationToken) { return S_OK; };
  t.remove_WebMessageReceived = [](ICoreWebView2_22*, EventRegistrationToken) { return S_OK; };
  return t;
}();

// --- the controller -----------------------------------------------------------------
struct Controller : Object {};
ICoreWebView2Controller4Vtbl g_controller_vtable = [] {
  auto t = blank_vtable<ICoreWebView2Controller4Vtbl>();
  set_unknown(t);
  t.put_IsVisible = [](ICoreWebView2Controller4*, BOOL visible) {
    log(std::string("visible ") + (visible ? "1" : "0"));
    return S_OK;
  };
  t.put_Bounds = [](ICoreWebView2Controller4*, RECT r) {
    log("bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    return S_OK;
  };
  t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller4*) { return S_OK; };
  t.Close = [](ICoreWebView2Controller4*) {
    log("controller closed");
    return S_OK;
  };
  t.get_CoreWebView2 = [](ICoreWebView2Controller4*, ICoreWebView2** out) {
    static View view;
    view.vtable = &g_view_vtable;
    view.iids = {&IID_ICoreWebView2, &IID_ICoreWebView2_22};
    g_view = &view;
    ++view.references;
    *out = reinterpret_cast<ICoreWebView2*>(&view);
    return S_OK;
  };
  t.put_AllowExternalDrop = [](ICoreWebView2Controller4*, BOOL allow) {
    log(std::string("allow_external_drop ") + (allow ? "1" : "0"));
    return S_OK;
  };
  return t;
}();

struct ControllerOptions : Object {};
ICoreWebView2ControllerOptionsVtbl g_controller_options_vtable = [] {
  auto t = blank_vtable<ICoreWebView2ControllerOptionsVtbl>();
  set_unknown(t);
  t.put_IsInPrivateModeEnabled = [](ICoreWebView2ControllerOptions*, BOOL value) {
    log(std::string("private_mode ") + (value ? "1" : "0"));
    return S_OK;
  };
  return t;
}();

void create_controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  g_parent = parent;
  wchar_t title[256] = {};
  wchar_t class_name[256] = {};
  GetWindowTextW(parent, title, 256);
  GetClassNameW(parent, class_name, 256);
  RECT client{};
  GetClientRect(parent, &client);
  log("controller parent class=" + narrow(class_name) + " title=" + narrow(title) +
      " client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
      " dpi=" + std::to_string(GetDpiForWindow(parent)) +
      " visible=" + (IsWindowVisible(parent) ? "1" : "0"));
  handler->lpVtbl->AddRef(handler);
  later([handler] {
    static Controller controller;
    controller.vtable = &g_controller_vtable;
    controller.iids = {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                       &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4};
    handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Controller*>(&controller));
    handler->lpVtbl->Release(handler);
  });
}

// --- the environment ------------------------------------------------------------------
struct Environment : Object {};
ICoreWebView2Environment10Vtbl g_environment_vtable = [] {
  auto t = blank_vtable<ICoreWebView2Environment10Vtbl>();
  set_unknown(t);
  t.CreateCoreWebView2Controller = [](ICoreWebView2Environment10*, HWND parent,
                                      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    log("create_controller");
    create_controller(parent, handler);
    return S_OK;
  };
  t.CreateCoreWebView2ControllerOptions = [](ICoreWebView2Environment10*,
                                             ICoreWebView2ControllerOptions** out) {
    auto* options = new ControllerOptions;
    options->vtable = &g_controller_options_vtable;
    options->iids = {&IID_ICoreWebView2ControllerOptions};
    *out = reinterpret_cast<ICoreWebView2ControllerOptions*>(options);
    return S_OK;
  };
  t.CreateCoreWebView2ControllerWithOptions =
      [](ICoreWebView2Environment10*, HWND parent, ICoreWebView2ControllerOptions*,
         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        log("create_controller_with_options");
        create_controller(parent, handler);
        return S_OK;
      };
  t.CreateWebResourceResponse = [](ICoreWebView2Environment10*, IStream* content, int status,
                                   LPCWSTR reason, LPCWSTR headers,
                                   ICoreWebView2WebResourceResponse** out) {
    auto* response = new Response;
    response->vtable = &g_response_vtable;
    response->iids = {&IID_ICoreWebView2WebResourceResponse};
    response->status = status;
    response->reason = narrow(reason);
    response->headers = narrow(headers);
    if (content != nullptr) {
      char buffer[4096];
      ULONG read = 0;
      LARGE_INTEGER zero{};
      content->lpVtbl->Seek(content, zero, STREAM_SEEK_SET, nullptr);
      while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &read)) && read > 0) {
        response->body.append(buffer, read);
      }
    }
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
    return S_OK;
  };
  return t;
}();

std::string option(ICoreWebView2EnvironmentOptions* options,
                   HRESULT (STDMETHODCALLTYPE* getter)(ICoreWebView2EnvironmentOptions*, LPWSTR*)) {
  LPWSTR value = nullptr;
  if (options == nullptr || FAILED(getter(options, &value))) return "(none)";
  std::string text = narrow(value);
  CoTaskMemFree(value);
  return text;
}

}  // namespace

// What Microsoft's loader calls in the runtime's EmbeddedBrowserWebView.dll.
extern "C" __declspec(dllexport) HRESULT WINAPI CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
    IUnknown* environment_options, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  (void)check_running_instance;
  // The loader lets go of the library once this call returns; what the runtime hands out
  // lives on in the process, so the library stays loaded for good, as the real one does.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &self);
  log("environment runtime_type=" + std::to_string(runtime_type) + " data_folder=" +
      narrow(user_data_folder));
  log("environment WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" + env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"));
  ICoreWebView2EnvironmentOptions* options = nullptr;
  if (environment_options != nullptr) {
    environment_options->lpVtbl->QueryInterface(environment_options,
                                                IID_ICoreWebView2EnvironmentOptions,
                                                reinterpret_cast<void**>(&options));
  }
  if (options != nullptr) {
    log("environment arguments=" + option(options, options->lpVtbl->get_AdditionalBrowserArguments));
    log("environment language=" + option(options, options->lpVtbl->get_Language));
    log("environment target_version=" +
        option(options, options->lpVtbl->get_TargetCompatibleBrowserVersion));
    options->lpVtbl->Release(options);
  } else {
    log("environment options=(none)");
  }
  handler->lpVtbl->AddRef(handler);
  later([handler] {
    static Environment environment;
    environment.vtable = &g_environment_vtable;
    environment.iids = {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment10};
    handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(&environment));
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
