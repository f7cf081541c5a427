// The GET form of the request sender, shared by both SendHttpRequest forms.
#pragma once

namespace down {

// Sends one GET to url and drops the answer. False only when the URL is
// refused; true after the connect tries even when none succeeded.
bool SendHttpGetRequest(const char* url);

}  // namespace down
