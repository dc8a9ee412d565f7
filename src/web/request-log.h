// An optional listener told about every finished transfer, for a front end
// that shows the requests it makes (tessaly-cli --verbose).
#pragma once

#include <functional>
#include <string>

namespace tessaly {

struct RequestRecord {
  std::string method;   // as sent, e.g. "GET", "HEAD", "POST"
  std::string address;  // the last one, after any redirect followed
  int status = 0;       // of the final response; 0 when none came
  long long milliseconds = 0;
  std::string failure;  // why it failed, in a few words; "" when it ended as done
};

// Replaces the listener; an empty function removes it. The listener runs on
// the thread that ran the transfer, so from several page workers at once, and
// must not make requests itself.
void SetRequestObserver(std::function<void(const RequestRecord&)> observer);

// Cheap enough to ask before gathering a record.
bool RequestObserved();
// Hands the record to the listener, if there is one.
void NoteRequest(const RequestRecord& record);

}  // namespace tessaly
