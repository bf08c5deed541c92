/*
 * Translates WinHTTP's status notifications into entries of the request's Mailbox, which the
 * thread driving the request takes out one by one.
 */
#include "update/http/winhttp/mailbox.hpp"

namespace kinlume::update::transport::winhttp {

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* box = reinterpret_cast<Mailbox*>(context);
  // The context is 0 for a notification that comes before the handle has its context value; there
  // is no mailbox to post to then.
  if (!box) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      box->post({Event::Connected});
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      box->post({Event::SendDone});
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      box->post({Event::HeadersReady});
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      // For this status `length` is the number of bytes read; 0 tells the reader that the body has
      // ended.
      box->post({Event::ReadDone, length});
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      box->post({Event::Error, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError});
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      box->post({Event::SecureFailure, info ? *static_cast<DWORD*>(info) : 0});
      break;
    // The last notification for a handle: the transport waits for it before it lets the mailbox be
    // freed.
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      box->post({Event::Closing});
      break;
    default:
      break;
  }
}

}  // namespace kinlume::update::transport::winhttp
