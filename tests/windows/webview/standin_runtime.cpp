// A stand-in WebView2 runtime: EmbeddedBrowserWebView.dll, loaded by Microsoft's real
// loader from <WEBVIEW2_BROWSER_EXECUTABLE_FOLDER>\EBWebView\x64\. It is a test double of
// the engine, not an engine: it implements the calls the host makes, writes each of them
// to the log named by KINLUME_STANDIN_LOG, and once the host navigates it plays the
// steps of KINLUME_STANDIN_STEPS as the page would:
//
//   request <url> [<Name>:<value>]...
//                                    the page requests <url> with those headers: the host's
//                                    answer is logged (status, headers) and its body written
//                                    to <log>.<n>
//   unreadable-request <url>         the same, but the request's address can't be read
//   message <sender url> <text>      the document at <sender url> posts <text> ("{KEY}"
//                                    becomes the bridge key found in the host's scripts)
//   navigate <url>                   the page navigates its top document to <url>
//   new-window <url>                 the page asks for a new window showing <url>
//   download <url>                   the page starts a download of <url>
//   permission <kind> <url>          the document at <url> asks for a permission
//                                    (COREWEBVIEW2_PERMISSION_KIND number)
//   external-uri <url>               the page opens <url> of a scheme another program handles
//   process-failed <kind>            a process of the runtime fails
//                                    (COREWEBVIEW2_PROCESS_FAILED_KIND number)
//   await-navigation                 the next step waits until the host has navigated since
//                                    the step before this one started
//   close                            the user closes the window
//
// Each script the host adds is also written to <log>.script<n>, as the runtime got it.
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

// Two passes: the first asks for the length, the second fills the string. A length of -1 makes the
// count include the closing zero, so "ab" gives n = 3 and a string of 2, and the zero lands on the
// string's own terminator. Empty text gives n = 1 and skips the second pass. A null pointer
// becomes "(null)", so the log tells a missing text from an empty one.
std::string narrow(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}
// The reverse of narrow with the same counting. The input is read through c_str(), so a text with
// a zero byte inside ends there.
std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}
// Unset, empty and too long all come back as "". For a value that doesn't fit, the call returns
// the size it would need, which is above 4096, so the upper check drops it instead of reading a
// buffer that was not filled. The longest value that fits has 4095 characters.
std::string env(const char* name) {
  wchar_t value[4096];
  const DWORD n = GetEnvironmentVariableW(widen(name).c_str(), value, 4096);
  return n > 0 && n < 4096 ? narrow(value) : "";
}
// For texts handed out through a COM out parameter: the receiver owns the copy and frees it with
// CoTaskMemFree, so it has to come from CoTaskMemAlloc and not from new. The extra element is for
// the closing zero.
wchar_t* co_copy(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return out;
}

// One line per call, flushed at once: the test reads the file after the host has ended.
void log(const std::string& line) {
  // Read once, at the first call; a change of the variable after that has no effect. An empty path
  // turns logging off. The stream is closed at the end of each call, which is what puts the line
  // on disk, and binary mode keeps the line end a bare "\n".
  static std::string path = env("KINLUME_STANDIN_LOG");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << '\n';
}

// Work for later, on the host's thread, from its own message loop.
std::deque<std::function<void()>> g_later;
// Null until the first call of later(). The thread that makes that call owns the window, so its
// message loop is the one that runs the tasks; the host has to pump messages for anything queued
// to happen.
HWND g_later_window = nullptr;
// Each call adds one task and posts one message, and each message takes one task, so tasks run in
// the order they were queued. A task that calls later() itself goes behind those already waiting.
// The queue has no lock: it counts on every call coming from the thread that owns the window.
void later(std::function<void()> task) {
  if (g_later_window == nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_APP + 7 && !g_later.empty()) {
        // Taken out of the queue before it runs, because the task may queue more work or pump
        // messages itself. Left at the front, it would be started a second time by the next
        // message.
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
    // A message-only window: it receives posted messages but is never shown and is not found when
    // top-level windows are enumerated, so it can't be mistaken for a window of the host.
    g_later_window = CreateWindowW(L"KinlumeStandInTasks", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, wc.hInstance, nullptr);
  }
  // The task has to be in the queue before its message is posted: a message that finds the queue
  // empty falls through to the default handling, and the task would be left one message short.
  g_later.push_back(std::move(task));
  PostMessageW(g_later_window, WM_APP + 7, 0, 0);
}

// Put into slots of every signature, though it takes no arguments. That works where the caller
// cleans up the arguments, as on x64. It writes to no out parameter, so the host has to look at
// the result before it uses one.
HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// A vtable of type V with every slot answering E_NOTIMPL, to be filled in.
template <typename V>
V blank_vtable() {
  // The C form of a COM vtable is a struct of nothing but function pointers, so it can be filled
  // as an array. A table of 40 bytes with 8-byte pointers gives 5 slots. Since this writes every
  // slot, set_unknown and the methods of the type have to come after it.
  V table;
  auto** slots = reinterpret_cast<void**>(&table);
  for (std::size_t i = 0; i < sizeof(V) / sizeof(void*); ++i) {
    slots[i] = reinterpret_cast<void*>(&not_implemented);
  }
  return table;
}

// The common part of every object: its vtable, a count, and the IIDs it answers to.
struct Object {
  // Must stay the first member, and no type built on Object may have virtual functions: a COM
  // caller reads the vtable pointer from the very start of the object. The casts between an
  // interface pointer, void* and Object* rest on the same rule.
  const void* vtable;
  // Starts at one for the receiver of a new object, so a Create or get method that makes one
  // doesn't count again.
  LONG references = 1;
  // Holds the addresses of the IIDs, not copies, so they must be constants that live as long as
  // the object, such as the IID_ constants of the SDK header.
  std::vector<const IID*> iids;
};

// Answers with the same pointer for every interface in the list. That holds because a later
// WebView2 interface begins with all the slots of the earlier one, so the table of the newest
// serves them all. Only add an IID whose slots are a prefix of the object's table, or the host
// would call the wrong function.
HRESULT STDMETHODCALLTYPE query(void* self, REFIID iid, void** out) {
  auto* object = static_cast<Object*>(self);
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = self;
    // A successful query hands the caller a reference of its own, which it gives back with
    // Release.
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
// A plain increment, not an interlocked one: like the task queue, the count expects one thread.
ULONG STDMETHODCALLTYPE add_ref(void* self) { return ++static_cast<Object*>(self)->references; }
// The stand-in lives as long as the process: nothing is freed.
ULONG STDMETHODCALLTYPE release(void* self) { return --static_cast<Object*>(self)->references; }

// Fills the three slots every COM interface starts with. In the C form each table types them with
// its own self pointer, hence the casts to whatever type the slot has. Call it right after
// blank_vtable, which would otherwise overwrite them, and before the table is used: without it the
// host could not even count references.
template <typename V>
void set_unknown(V& table) {
  table.QueryInterface = reinterpret_cast<decltype(table.QueryInterface)>(&query);
  table.AddRef = reinterpret_cast<decltype(table.AddRef)>(&add_ref);
  table.Release = reinterpret_cast<decltype(table.Release)>(&release);
}

// --- state of the one web view ------------------------------------------------------
HWND g_parent = nullptr;
// One slot for each event, holding the handler registered last; a second registration replaces the
// first. Null means the host registered none, and whatever would raise that event then logs so
// instead of calling.
ICoreWebView2WebResourceRequestedEventHandler* g_resource_handler = nullptr;
ICoreWebView2WebMessageReceivedEventHandler* g_message_handler = nullptr;
ICoreWebView2NavigationStartingEventHandler* g_navigation_handler = nullptr;
ICoreWebView2NewWindowRequestedEventHandler* g_new_window_handler = nullptr;
ICoreWebView2DownloadStartingEventHandler* g_download_handler = nullptr;
ICoreWebView2PermissionRequestedEventHandler* g_permission_handler = nullptr;
ICoreWebView2ProcessFailedEventHandler* g_process_handler = nullptr;
ICoreWebView2LaunchingExternalUriSchemeEventHandler* g_external_handler = nullptr;
// In the order the host added them; the size after an addition is that script's number. bridge_key
// searches these texts for the key.
std::vector<std::string> g_scripts;
// The address of the top document, as get_Source reports it. It changes only after
// navigation_starting has let a navigation through.
std::string g_source;
// The steps start with the host's first navigation. The host's navigations are counted:
// a step may wait for one since the step before it started.
bool g_page_started = false;
// Counts the navigations the host asked for and did not cancel. Those the page plays with the
// "navigate" step are not counted, so they can't end a wait.
int g_navigations = 0;
int g_navigations_before_step = 0;
int g_navigations_before_last_step = 0;
// The rest of the steps while an "await-navigation" is waiting, empty otherwise. Navigate takes it
// out and runs it.
std::function<void()> g_after_navigation;
// Counts the answered requests only, and so numbers the body files without gaps.
int g_body_count = 0;
struct Response;
// How put_Response hands the host's answer back to request(), which clears it before every call of
// the handler. Null after that call means the host gave no answer.
Response* g_response = nullptr;
// Set when the host first asks the controller for its web view, and passed to the handlers as the
// sender of each event.
void* g_view = nullptr;

// --- the response the host makes ---------------------------------------------------
struct Response : Object {
  // What CreateWebResourceResponse was given, with the stream already read out into the body.
  // request() reads these fields directly, not through the COM interface.
  int status = 0;
  std::string reason, headers, body;
};
// Only the IUnknown slots are filled: the host makes a response and hands it back, and any attempt
// to read or change it through its interface gets E_NOTIMPL.
ICoreWebView2WebResourceResponseVtbl g_response_vtable = [] {
  auto t = blank_vtable<ICoreWebView2WebResourceResponseVtbl>();
  set_unknown(t);
  return t;
}();

// --- a request ----------------------------------------------------------------------
using HeaderList = std::vector<std::pair<std::string, std::string>>;
// A walk over its own copy of the headers, so two iterators don't disturb each other. The position
// runs from 0 to the number of headers; equal to that number means past the end.
struct Iterator : Object {
  HeaderList headers;
  std::size_t at = 0;
};
ICoreWebView2HttpHeadersCollectionIteratorVtbl g_iterator_vtable = [] {
  auto t = blank_vtable<ICoreWebView2HttpHeadersCollectionIteratorVtbl>();
  set_unknown(t);
  t.get_HasCurrentHeader = [](ICoreWebView2HttpHeadersCollectionIterator* self, BOOL* has) {
    auto* it = reinterpret_cast<Iterator*>(self);
    *has = it->at < it->headers.size() ? TRUE : FALSE;
    return S_OK;
  };
  t.GetCurrentHeader = [](ICoreWebView2HttpHeadersCollectionIterator* self, LPWSTR* name,
                          LPWSTR* value) {
    auto* it = reinterpret_cast<Iterator*>(self);
    // Past the end, and so for an empty list at once, this fails and leaves both out parameters as
    // they were. The host has to ask get_HasCurrentHeader or heed what MoveNext reported.
    if (it->at >= it->headers.size()) return E_INVALIDARG;
    *name = co_copy(it->headers[it->at].first);
    *value = co_copy(it->headers[it->at].second);
    return S_OK;
  };
  t.MoveNext = [](ICoreWebView2HttpHeadersCollectionIterator* self, BOOL* has_next) {
    auto* it = reinterpret_cast<Iterator*>(self);
    // Stops at the end instead of running on. With two headers the first call goes to 1 and
    // reports TRUE, the second goes to 2 and reports FALSE, and further calls stay at 2.
    if (it->at < it->headers.size()) ++it->at;
    *has_next = it->at < it->headers.size() ? TRUE : FALSE;
    return S_OK;
  };
  return t;
}();
struct Headers : Object {
  HeaderList headers;
};
ICoreWebView2HttpRequestHeadersVtbl g_headers_vtable = [] {
  auto t = blank_vtable<ICoreWebView2HttpRequestHeadersVtbl>();
  set_unknown(t);
  t.GetIterator = [](ICoreWebView2HttpRequestHeaders* self,
                     ICoreWebView2HttpHeadersCollectionIterator** out) {
    // A new iterator at the first header for every call; its initial count of one is the caller's
    // reference.
    auto* it = new Iterator;
    it->vtable = &g_iterator_vtable;
    it->iids = {&IID_ICoreWebView2HttpHeadersCollectionIterator};
    it->headers = reinterpret_cast<Headers*>(self)->headers;
    *out = reinterpret_cast<ICoreWebView2HttpHeadersCollectionIterator*>(it);
    return S_OK;
  };
  return t;
}();
struct Request : Object {
  std::string url;
  HeaderList headers;
  // Set by the "unreadable-request" step. Only the address is affected: the method and the headers
  // can still be read.
  bool unreadable = false;
};
ICoreWebView2WebResourceRequestVtbl g_request_vtable = [] {
  auto t = blank_vtable<ICoreWebView2WebResourceRequestVtbl>();
  set_unknown(t);
  t.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) {
    auto* request = reinterpret_cast<Request*>(self);
    // The out parameter is cleared as well, so a host that frees or tests the pointer after the
    // failure finds null and not a stray value.
    if (request->unreadable) {
      *out = nullptr;
      return E_FAIL;
    }
    *out = co_copy(request->url);
    return S_OK;
  };
  // Every request is a GET for a document, whatever its address: the steps have no way to name
  // another method or resource context.
  t.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* out) {
    *out = co_copy("GET");
    return S_OK;
  };
  t.get_Headers = [](ICoreWebView2WebResourceRequest* self, ICoreWebView2HttpRequestHeaders** out) {
    auto* h = new Headers;
    h->vtable = &g_headers_vtable;
    h->iids = {&IID_ICoreWebView2HttpRequestHeaders};
    h->headers = reinterpret_cast<Request*>(self)->headers;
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
  // The pointer is taken for a Response, so it has to come from CreateWebResourceResponse of this
  // library. No reference is counted here; the object is still there after the host lets go of it
  // only because release frees nothing. If objects were ever freed, this would need an AddRef.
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
  // The text is the finished frame, with the number that message() puts in front of it.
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

// --- the page's other asks --------------------------------------------------------------
// One kind of object for every one of them: what the host may read, and what it set.
struct Ask : Object {
  // The same layout stands behind several interfaces, and each vtable opens only the fields its
  // event has. The play step reads them back once the handler has returned; the defaults are what
  // it then finds if the host touched nothing.
  std::string uri;
  int kind = 0;  // permission or process failure kind
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  bool new_window_set = false;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};
// Only for objects made by new_ask: the cast is unchecked, and any other object would be read as
// if it had these fields.
Ask* ask_of(void* self) { return static_cast<Ask*>(self); }

ICoreWebView2NavigationStartingEventArgsVtbl g_navigation_args_vtable = [] {
  auto t = blank_vtable<ICoreWebView2NavigationStartingEventArgsVtbl>();
  set_unknown(t);
  t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) {
    *out = co_copy(ask_of(self)->uri);
    return S_OK;
  };
  // Navigations are always reported as not started by the user, while new windows, permissions and
  // external addresses are reported as started by one. A host rule that depends on this sees just
  // that one side here.
  t.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* out) {
    *out = FALSE;
    return S_OK;
  };
  t.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* out) {
    *out = FALSE;
    return S_OK;
  };
  t.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) {
    *out = ask_of(self)->cancel;
    return S_OK;
  };
  t.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
    ask_of(self)->cancel = cancel;
    return S_OK;
  };
  return t;
}();
ICoreWebView2NewWindowRequestedEventArgsVtbl g_new_window_args_vtable = [] {
  auto t = blank_vtable<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
  set_unknown(t);
  t.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* out) {
    *out = co_copy(ask_of(self)->uri);
    return S_OK;
  };
  t.get_IsUserInitiated = [](ICoreWebView2NewWindowRequestedEventArgs*, BOOL* out) {
    *out = TRUE;
    return S_OK;
  };
  // Records only that a window was supplied. The view itself is ignored, and no content is ever
  // opened in it.
  t.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2*) {
    ask_of(self)->new_window_set = true;
    return S_OK;
  };
  t.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* out) {
    *out = ask_of(self)->handled;
    return S_OK;
  };
  t.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) {
    ask_of(self)->handled = handled;
    return S_OK;
  };
  return t;
}();
// The host can cancel a download or mark it handled, but can't learn its address here:
// get_DownloadOperation is one of the slots that still answer E_NOTIMPL.
ICoreWebView2DownloadStartingEventArgsVtbl g_download_args_vtable = [] {
  auto t = blank_vtable<ICoreWebView2DownloadStartingEventArgsVtbl>();
  set_unknown(t);
  t.get_Cancel = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL* out) {
    *out = ask_of(self)->cancel;
    return S_OK;
  };
  t.put_Cancel = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL cancel) {
    ask_of(self)->cancel = cancel;
    return S_OK;
  };
  t.get_Handled = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL* out) {
    *out = ask_of(self)->handled;
    return S_OK;
  };
  t.put_Handled = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL handled) {
    ask_of(self)->handled = handled;
    return S_OK;
  };
  return t;
}();
ICoreWebView2PermissionRequestedEventArgsVtbl g_permission_args_vtable = [] {
  auto t = blank_vtable<ICoreWebView2PermissionRequestedEventArgsVtbl>();
  set_unknown(t);
  t.get_Uri = [](ICoreWebView2PermissionRequestedEventArgs* self, LPWSTR* out) {
    *out = co_copy(ask_of(self)->uri);
    return S_OK;
  };
  t.get_PermissionKind = [](ICoreWebView2PermissionRequestedEventArgs* self,
                            COREWEBVIEW2_PERMISSION_KIND* out) {
    *out = static_cast<COREWEBVIEW2_PERMISSION_KIND>(ask_of(self)->kind);
    return S_OK;
  };
  t.get_IsUserInitiated = [](ICoreWebView2PermissionRequestedEventArgs*, BOOL* out) {
    *out = TRUE;
    return S_OK;
  };
  t.get_State = [](ICoreWebView2PermissionRequestedEventArgs* self,
                   COREWEBVIEW2_PERMISSION_STATE* out) {
    *out = ask_of(self)->state;
    return S_OK;
  };
  // The decision is kept as the enum value and logged as its number: 0 is the default, which is
  // also what remains if the host never calls this, 1 is allow and 2 is deny.
  t.put_State = [](ICoreWebView2PermissionRequestedEventArgs* self,
                   COREWEBVIEW2_PERMISSION_STATE state) {
    ask_of(self)->state = state;
    return S_OK;
  };
  return t;
}();
ICoreWebView2ProcessFailedEventArgsVtbl g_process_args_vtable = [] {
  auto t = blank_vtable<ICoreWebView2ProcessFailedEventArgsVtbl>();
  set_unknown(t);
  t.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* self,
                               COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
    *out = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(ask_of(self)->kind);
    return S_OK;
  };
  return t;
}();
ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl g_external_args_vtable = [] {
  auto t = blank_vtable<ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl>();
  set_unknown(t);
  t.get_Uri = [](ICoreWebView2LaunchingExternalUriSchemeEventArgs* self, LPWSTR* out) {
    *out = co_copy(ask_of(self)->uri);
    return S_OK;
  };
  // A fixed origin for every such ask, whatever address the page's document has at that moment.
  t.get_InitiatingOrigin = [](ICoreWebView2LaunchingExternalUriSchemeEventArgs*, LPWSTR* out) {
    *out = co_copy("http://kinlume.localhost");
    return S_OK;
  };
  t.get_IsUserInitiated = [](ICoreWebView2LaunchingExternalUriSchemeEventArgs*, BOOL* out) {
    *out = TRUE;
    return S_OK;
  };
  t.get_Cancel = [](ICoreWebView2LaunchingExternalUriSchemeEventArgs* self, BOOL* out) {
    *out = ask_of(self)->cancel;
    return S_OK;
  };
  t.put_Cancel = [](ICoreWebView2LaunchingExternalUriSchemeEventArgs* self, BOOL cancel) {
    ask_of(self)->cancel = cancel;
    return S_OK;
  };
  return t;
}();

// Makes the event arguments for one ask. The vtable comes as a plain pointer, so the compiler
// can't check that the table, the IID and Args belong together: all three must name the same
// interface. The caller keeps the pointer and reads the host's decision through ask_of after the
// handler has returned. The IID's address is stored, so pass a constant and not a temporary.
template <typename Args>
Args* new_ask(const void* vtable, const IID& iid, std::string uri, int kind = 0) {
  auto* ask = new Ask;
  ask->vtable = vtable;
  ask->iids = {&iid};
  ask->uri = std::move(uri);
  ask->kind = kind;
  return reinterpret_cast<Args*>(ask);
}
std::string flag(BOOL value) { return value ? "1" : "0"; }

// The runtime's NavigationStarting for a top-level navigation; true when it may go on.
bool navigation_starting(const std::string& uri) {
  // Used both for the host's Navigate and for the page's "navigate" step, so both pass the same
  // check. Without a handler nothing can object, and the navigation goes on.
  if (g_navigation_handler == nullptr) {
    log("navigation_starting " + uri + " -> no handler");
    return true;
  }
  auto* args = new_ask<ICoreWebView2NavigationStartingEventArgs>(
      &g_navigation_args_vtable, IID_ICoreWebView2NavigationStartingEventArgs, uri);
  // The handler runs within this call, so its decision is complete when the call returns, and the
  // flag can be read at once.
  g_navigation_handler->lpVtbl->Invoke(g_navigation_handler, static_cast<ICoreWebView2*>(g_view),
                                       args);
  const BOOL cancel = ask_of(args)->cancel;
  log("navigation_starting " + uri + " cancel=" + flag(cancel));
  return !cancel;
}

// --- settings ---------------------------------------------------------------------------
struct Settings : Object {};
// Fills one setter with a function that logs its own name and value, such as "setting
// put_IsScriptEnabled 1". It expects the table to be a local variable called t. The value is
// stored nowhere and changes nothing in how the steps play.
#define LOGGED_SETTING(name)                               \
  t.name = [](ICoreWebView2Settings5*, BOOL value) {       \
    log(std::string("setting " #name " ") + (value ? "1" : "0")); \
    return S_OK;                                           \
  }
// The getters stay at E_NOTIMPL, so the host can set these values but not read them back. A setter
// that is not listed here fails too and leaves no line in the log.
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
  // Searches the scripts in the order they were added and takes the 32 characters after the first
  // marker found, or fewer if the script ends sooner. No script with the marker gives "", and a
  // message with "{KEY}" then goes out with nothing in its place.
  const std::string marker = "\"key\":\"";
  for (const std::string& script : g_scripts) {
    const auto at = script.find(marker);
    if (at != std::string::npos) return script.substr(at + marker.size(), 32);
  }
  return "";
}

// Plays one resource request from start to end within a single call: build the arguments, call the
// host's handler, then log what put_Response left behind. An answer has to be set before the
// handler returns; one set later is not seen for this request.
void request(const std::string& url, const HeaderList& sent, bool unreadable) {
  auto* r = new Request;
  r->vtable = &g_request_vtable;
  r->iids = {&IID_ICoreWebView2WebResourceRequest};
  r->url = url;
  r->headers = sent;
  r->unreadable = unreadable;
  auto* args = new RequestArgs;
  args->vtable = &g_request_args_vtable;
  args->iids = {&IID_ICoreWebView2WebResourceRequestedEventArgs};
  args->request = r;
  // Without this, a request the host leaves unanswered would be logged with the answer to the one
  // before.
  g_response = nullptr;
  if (g_resource_handler == nullptr) return log("request " + url + " -> no handler");
  g_resource_handler->lpVtbl->Invoke(g_resource_handler, static_cast<ICoreWebView2*>(g_view),
                                     reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
  if (g_response == nullptr) return log("request " + url + " -> unanswered");
  const std::string body_file = env("KINLUME_STANDIN_LOG") + "." + std::to_string(++g_body_count);
  std::ofstream(body_file, std::ios::binary) << g_response->body;
  std::string headers = g_response->headers;
  // Keeps the log at one line for each call: "A: 1\r\nB: 2" is written as "A: 1| B: 2".
  for (auto& c : headers) {
    if (c == '\r') c = '|';
    if (c == '\n') c = ' ';
  }
  log("response " + url + " status=" + std::to_string(g_response->status) + " reason=" +
      g_response->reason + " headers=" + headers + " body=" + body_file);
}

// Only the first "{KEY}" is replaced. The host receives a frame of a number, a line feed and the
// text, so the text "hello" as the first message arrives as "42\nhello". The log line shows the
// number and the sender but not the text.
void message(const std::string& source, std::string text) {
  const auto at = text.find("{KEY}");
  if (at != std::string::npos) text.replace(at, 5, bridge_key());
  // Raised before use, so the first message is number 42. It runs on through the life of the
  // process, so no two messages share a number in the log.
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

// Plays one step, then queues itself for the next, so the host's message loop runs between steps.
// That continuation goes through the queue twice: the first trip puts it behind what the host
// posted during the step, the second behind what handling those messages posted in turn. The list
// is passed by value because each queued continuation needs a copy of its own. After the last step
// it just stops; the window stays open unless a step closed it.
void play(std::vector<std::string> steps, std::size_t next) {
  if (next >= steps.size()) return;
  // Refers into the list, which is moved into the continuation further down. Don't use it after
  // that point.
  const std::string& step = steps[next];
  // Shifted in this order, so the older mark is the count at the start of the step before. Suppose
  // that step starts after one navigation and the host navigates while answering it: at
  // "await-navigation" the older mark is 1 and the count is 2, so there is nothing to wait for.
  // Without that navigation both are 1 and the step waits. As the very first step it doesn't wait
  // either: the mark is 0 and the navigation that started the page made the count 1.
  g_navigations_before_last_step = g_navigations_before_step;
  g_navigations_before_step = g_navigations;
  std::istringstream in(step);
  std::string verb;
  in >> verb;
  std::string uri;
  if (verb == "request" || verb == "unreadable-request") {
    in >> uri;
    HeaderList headers;
    // Headers are separated by blanks, so a value can't contain one. The split is at the first
    // colon: "X-A:b:c" gives the name "X-A" and the value "b:c". A word without a colon is
    // dropped.
    for (std::string header; in >> header;) {
      const auto colon = header.find(':');
      if (colon != std::string::npos) headers.emplace_back(header.substr(0, colon), header.substr(colon + 1));
    }
    request(uri, headers, verb == "unreadable-request");
  } else if (verb == "navigate") {
    in >> uri;
    // A navigation the host cancels leaves the old address in place, as in a browser where the
    // page stays.
    if (navigation_starting(uri)) g_source = uri;
  } else if (verb == "new-window") {
    in >> uri;
    if (g_new_window_handler == nullptr) {
      log("new_window " + uri + " -> no handler");
    } else {
      auto* args = new_ask<ICoreWebView2NewWindowRequestedEventArgs>(
          &g_new_window_args_vtable, IID_ICoreWebView2NewWindowRequestedEventArgs, uri);
      g_new_window_handler->lpVtbl->Invoke(g_new_window_handler,
                                           static_cast<ICoreWebView2*>(g_view), args);
      // Read after the handler has returned: whether the host took the matter over and whether it
      // supplied a view. Nothing else happens to the new window, whatever the host chose.
      log("new_window " + uri + " handled=" + flag(ask_of(args)->handled) +
          " new_window_set=" + (ask_of(args)->new_window_set ? "1" : "0"));
    }
  } else if (verb == "download") {
    in >> uri;
    if (g_download_handler == nullptr) {
      log("download " + uri + " -> no handler");
    } else {
      auto* args = new_ask<ICoreWebView2DownloadStartingEventArgs>(
          &g_download_args_vtable, IID_ICoreWebView2DownloadStartingEventArgs, uri);
      g_download_handler->lpVtbl->Invoke(g_download_handler, static_cast<ICoreWebView2*>(g_view),
                                         args);
      log("download " + uri + " cancel=" + flag(ask_of(args)->cancel) +
          " handled=" + flag(ask_of(args)->handled));
    }
  } else if (verb == "permission") {
    // The kind comes before the address in this step, unlike in the others, which begin with the
    // address.
    int kind = 0;
    in >> kind >> uri;
    if (g_permission_handler == nullptr) {
      log("permission " + std::to_string(kind) + " -> no handler");
    } else {
      auto* args = new_ask<ICoreWebView2PermissionRequestedEventArgs>(
          &g_permission_args_vtable, IID_ICoreWebView2PermissionRequestedEventArgs, uri, kind);
      g_permission_handler->lpVtbl->Invoke(g_permission_handler,
                                           static_cast<ICoreWebView2*>(g_view), args);
      log("permission " + std::to_string(kind) + " " + uri +
          " state=" + std::to_string(static_cast<int>(ask_of(args)->state)));
    }
  } else if (verb == "external-uri") {
    in >> uri;
    if (g_external_handler == nullptr) {
      log("external_uri " + uri + " -> no handler");
    } else {
      auto* args = new_ask<ICoreWebView2LaunchingExternalUriSchemeEventArgs>(
          &g_external_args_vtable, IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs, uri);
      g_external_handler->lpVtbl->Invoke(g_external_handler, static_cast<ICoreWebView2*>(g_view),
                                         args);
      log("external_uri " + uri + " cancel=" + flag(ask_of(args)->cancel));
    }
  } else if (verb == "process-failed") {
    int kind = 0;
    in >> kind;
    // Logged before the handler is called, so that whatever the host does in answer, such as a
    // reload, stands below it in the log.
    log("process_failed " + std::to_string(kind));
    if (g_process_handler == nullptr) {
      log("process_failed -> no handler");
    } else {
      auto* args = new_ask<ICoreWebView2ProcessFailedEventArgs>(
          &g_process_args_vtable, IID_ICoreWebView2ProcessFailedEventArgs, "", kind);
      g_process_handler->lpVtbl->Invoke(g_process_handler, static_cast<ICoreWebView2*>(g_view),
                                        args);
    }
  } else if (verb == "await-navigation") {
    // The host may have navigated already, while the step before was being answered.
    if (g_navigations == g_navigations_before_last_step) {
      // Parks the steps after this one until the next navigation of the host. They go through
      // later() when woken, because Navigate is then still running inside a call of the host, and
      // the next step must not start before that call has returned.
      g_after_navigation = [steps = std::move(steps), next] {
        later([steps, next] { play(steps, next + 1); });
      };
      // Leaves without queuing anything: the parked function is now the only way on. If the host
      // never navigates again, the remaining steps are never played.
      return;
    }
  } else if (verb == "message") {
    std::string source;
    in >> source;
    std::string text;
    // Takes the rest of the line, so the text may contain blanks. The reading before it stops in
    // front of the separating blank, and just that one is removed; further leading blanks belong
    // to the text.
    std::getline(in, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    message(source, text);
  } else if (verb == "close") {
    log("closing the window");
    // Posted, not sent, so this step returns to the message loop before the host begins to close.
    // The return below also means that any step listed after "close" is not played.
    PostMessageW(g_parent, WM_CLOSE, 0, 0);
    return;
  }
  // Each step after what the host posted meanwhile (its replies to the last one).
  later([steps = std::move(steps), next] { later([steps, next] { play(steps, next + 1); }); });
}

// A steps file that is missing or empty gives an empty list, and the page then does nothing. Blank
// lines are skipped and don't count as steps.
void start_page() {
  std::vector<std::string> steps;
  std::ifstream in(env("KINLUME_STANDIN_STEPS"));
  for (std::string line; std::getline(in, line);) {
    // A file written with Windows line ends may leave a "\r" here, which would otherwise become
    // the last character of a message text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) steps.push_back(line);
  }
  // Queued, so the host's first Navigate returns before the first step plays.
  later([steps] { play(steps, 0); });
}

// --- the web view -----------------------------------------------------------------------
struct View : Object {};
// One table in the newest form that serves every version of the interface the view answers to. A
// method the host starts to use has to be filled in here, or it gets E_NOTIMPL.
ICoreWebView2_22Vtbl g_view_vtable = [] {
  auto t = blank_vtable<ICoreWebView2_22Vtbl>();
  set_unknown(t);
  t.get_Settings = [](ICoreWebView2_22*, ICoreWebView2Settings** out) {
    // The same object for every call; filling it again writes the same values.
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
    // A constant, since there is one slot and no list to look the handler up in. The remove
    // methods ignore the token they are given and leave the slot as it is.
    token->value = 1;
    log("add_WebResourceRequested");
    return S_OK;
  };
  // The filter is logged but not applied: a "request" step reaches the handler whatever its
  // address. A test that cares about the filter has to compare this line.
  t.AddWebResourceRequestedFilter = [](ICoreWebView2_22*, LPCWSTR uri,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    log("filter " + narrow(uri) + " context=" + std::to_string(context));
    return S_OK;
  };
  t.AddWebResourceRequestedFilterWithRequestSourceKinds =
      [](ICoreWebView2_22*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
        // The kinds are a set of bits, which hex shows more clearly than a decimal number; all 32
        // bits set print as "ffffffff". Eight digits and the closing zero fit with room to spare.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(kinds));
        log("filter " + narrow(uri) + " context=" + std::to_string(context) + " kinds=" + hex);
        return S_OK;
      };
  t.AddScriptToExecuteOnDocumentCreated =
      [](ICoreWebView2_22*, LPCWSTR script,
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
        // Added first, because the new size is the script's number: the first script gets 1 in the
        // file name, in the log line and in the id the host receives.
        g_scripts.push_back(narrow(script));
        const std::string& text = g_scripts.back();
        std::ofstream(env("KINLUME_STANDIN_LOG") + ".script" + std::to_string(g_scripts.size()),
                      std::ios::binary)
            << text;
        // The check in front of the script: the top document of one origin.
        const std::string guard = "if (window === window.top && window.location.origin === \"";
        std::string origin = "none";
        if (text.rfind(guard, 0) == 0) {
          const auto end = text.find("\") {\n", guard.size());
          if (end != std::string::npos) origin = text.substr(guard.size(), end - guard.size());
        }
        log("script " + std::to_string(g_scripts.size()) + " app_document=" + origin +
            " bridge=" + (text.find("__HOST_BRIDGE__") != std::string::npos ? "1" : "0") +
            " shim=" + (text.find("messageHandlers") != std::string::npos &&
                                text.find("chrome.webview") != std::string::npos
                            ? "1"
                            : "0"));
        // The handler is called from the message loop, after this method has returned, when the
        // host may already have dropped its own reference. The one taken here keeps it alive until
        // then and is given back right after the call.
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
    // A frame of several lines would break the rule of one log line for each call. The message
    // goes no further than the log: no step reacts to it.
    for (auto& c : frame) {
      if (c == '\n') c = ' ';
    }
    log("host->page " + frame);
    return S_OK;
  };
  // Asks the host's own NavigationStarting handler before it returns. A cancelled navigation still
  // answers S_OK, but changes neither the address nor the count, and neither starts the steps nor
  // wakes a waiting one.
  t.Navigate = [](ICoreWebView2_22*, LPCWSTR uri) {
    const std::string address = narrow(uri);
    log("navigate " + address);
    if (!navigation_starting(address)) return S_OK;
    g_source = address;
    ++g_navigations;
    if (!g_page_started) {
      g_page_started = true;
      start_page();
    } else if (g_after_navigation) {
      // Taken out and cleared before it runs, since a function object that was moved from is not
      // sure to be empty. Left set, the next navigation would play the same steps a second time.
      auto resume = std::move(g_after_navigation);
      g_after_navigation = nullptr;
      resume();
    }
    return S_OK;
  };
  // Only logged: it does not pass through NavigationStarting and is not counted, so a reload
  // doesn't end an "await-navigation".
  t.Reload = [](ICoreWebView2_22*) {
    log("reload " + g_source);
    return S_OK;
  };
// Fills the add and remove methods of one event. Like the settings macro it writes to a local
// table called t. The functions capture nothing, as they must to become plain function pointers,
// so the slot has to be a global.
#define EVENT(name, Handler, slot)                                                  \
  t.add_##name = [](ICoreWebView2_22*, Handler* handler, EventRegistrationToken* token) { \
    handler->lpVtbl->AddRef(handler);                                              \
    slot = handler;                                                                \
    token->value = 3;                                                              \
    log("add_" #name);                                                             \
    return S_OK;                                                                   \
  };                                                                               \
  t.remove_##name = [](ICoreWebView2_22*, EventRegistrationToken) { return S_OK; }
  EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, g_navigation_handler);
  EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, g_new_window_handler);
  EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, g_download_handler);
  EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, g_permission_handler);
  EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, g_process_handler);
  EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler,
        g_external_handler);
#undef EVENT
  t.get_Source = [](ICoreWebView2_22*, LPWSTR* out) {
    *out = co_copy(g_source);
    return S_OK;
  };
  // The script is neither run nor kept and the completion handler is not called, so a host that
  // waits for the result would wait for good.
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
  // Logs the size only, not the position: a rectangle from 10,20 to 810,620 gives "bounds
  // 800x600".
  t.put_Bounds = [](ICoreWebView2Controller4*, RECT r) {
    log("bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    return S_OK;
  };
  t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller4*) { return S_OK; };
  // Only logged. The view and the registered handlers stay as they are, so steps still queued
  // could go on calling the host.
  t.Close = [](ICoreWebView2Controller4*) {
    log("controller closed");
    return S_OK;
  };
  t.get_CoreWebView2 = [](ICoreWebView2Controller4*, ICoreWebView2** out) {
    // One view for the whole process, handed out again at each call. The caller gets a counted
    // reference, and g_view is set here because every event needs it as its sender.
    static View view;
    view.vtable = &g_view_vtable;
    view.iids = {&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
                 &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,
                 &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
                 &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                 &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
                 &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18,
                 &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
                 &IID_ICoreWebView2_22};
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
  // The one option that is supported and logged when it is set.
  // CreateCoreWebView2ControllerWithOptions ignores the options object it is given, so this line
  // is the only trace of the choice.
  t.put_IsInPrivateModeEnabled = [](ICoreWebView2ControllerOptions*, BOOL value) {
    log(std::string("private_mode ") + (value ? "1" : "0"));
    return S_OK;
  };
  return t;
}();

// Shared by both ways to create a controller. It remembers the window for the "close" step and
// logs its state at the moment of the call, before the host has a controller, so the line shows
// whether the window was already visible then. The controller itself arrives later, from the
// message loop, as with the real runtime, so the host must not expect it when the call returns.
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
  // Reads the whole stream while the response is being made, so the host may drop or change the
  // stream afterwards. No stream means an empty body; a null reason or header text is logged as
  // "(null)".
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
      // A stream the host has just written stands at its end, and reading from there would give an
      // empty body.
      content->lpVtbl->Seek(content, zero, STREAM_SEEK_SET, nullptr);
      // Ends at the first read that fails or brings nothing. A body of 10000 bytes comes in as
      // 4096, 4096 and 1808 bytes, then 0. The count is passed to append, so zero bytes in the
      // body are kept.
      while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &read)) && read > 0) {
        response->body.append(buffer, read);
      }
    }
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
    return S_OK;
  };
  return t;
}();

// Reads one text of the host's options through the getter it is given. "(none)" means there are no
// options or the getter failed, "(null)" that it succeeded without a text. The text belongs to the
// caller, so it is copied and then freed here.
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
  // The module is named by an address inside it, so this works whatever path or name the library
  // was loaded under.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &self);
  log("environment runtime_type=" + std::to_string(runtime_type) + " data_folder=" +
      narrow(user_data_folder));
  log("environment WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" + env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"));
  ICoreWebView2EnvironmentOptions* options = nullptr;
  if (environment_options != nullptr) {
    // The host's options arrive as a plain IUnknown. If they don't offer the expected interface,
    // the pointer stays null and the log says "(none)", just as when none were given.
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
  // Answered from the message loop, like the controller: the host's handler runs after this
  // function has returned, on the reference taken here.
  handler->lpVtbl->AddRef(handler);
  later([handler] {
    static Environment environment;
    environment.vtable = &g_environment_vtable;
    // Only the first and the tenth version are listed. A host that asks for one in between gets
    // E_NOINTERFACE, although the table has its slots.
    environment.iids = {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment10};
    handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(&environment));
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}

// Answers that the library is still in use, in keeping with the pin above: the static objects,
// their vtables and the task window's procedure all live in it.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
