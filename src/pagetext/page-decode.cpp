/*
 * Fetches one page's content, retrying and honouring at most one server-requested wait, then lays
 * out its items into file text. DecodePage classifies the outcome and reports the page to the
 * PageWork. The overloads without a request object use a fresh one for each call.
 */
#include "pagetext/page-decode.h"

#include <algorithm>
#include <mutex>

#include "pagetext/page-layout.h"
#include "web/request-object.h"
#include "web/retry-after.h"

namespace tessaly {
namespace {

// Looks for the opening marker, then for the closing marker searched from past the eight-byte
// opening.
bool HasItemList(std::string_view content) {
  const std::size_t left = FindText(content, "\"body\":[", 1, true);
  return left != 0 && FindText(content, "],\"page\"", left + 8, true) != 0;
}

}  // namespace

PageFetch FetchPageContent(const Text& address, const PageFetchPolicy& policy) {
  HttpRequestObject request;
  return FetchPageContent(address, policy, request);
}

PageFetch FetchPageContent(const Text& address, const PageFetchPolicy& policy,
                           HttpRequestObject& request, const CancelTokenPtr& waitCancel) {
  PageFetch fetch;
  bool repeated = false;
  // Stops after policy.attempts or the first complete response; a refused Open uses up an attempt.
  for (int attempt = 0; attempt < policy.attempts && !fetch.answered; ++attempt) {
    // A refused address never completes; each attempt then fails at once.
    if (!request.Open("GET", address, true)) continue;
    request.Send();
    fetch.answered = request.WaitForResponse(policy.attemptSeconds);
    if (!fetch.answered || repeated) continue;
    // Asked to come back later: once, and not counted as an attempt.
    const auto wait = RetryAfterWait(request.Status(), request.GetResponseHeader("Retry-After"));
    if (!wait) continue;
    repeated = true;
    if (!WaitUnlessCancelled(*wait, waitCancel)) break;
    fetch.answered = false;
    // Undoes the loop's increment, so the attempt after the wait is extra; repeated limits this to
    // once. With 3 attempts and a first answer asking to wait, 3 attempts remain.
    --attempt;
  }
  fetch.body = request.ResponseBody();
  // find gives npos when there is no zero byte, so min keeps the full body.
  fetch.body.resize(std::min(fetch.body.size(), fetch.body.find('\0')));
  fetch.status = request.Status();
  return fetch;
}

PageOutcome DecodePage(PageWork& work, std::int32_t page, const PageFetchPolicy& policy) {
  HttpRequestObject request;
  return DecodePage(work, page, policy, request);
}

PageOutcome DecodePage(PageWork& work, std::int32_t page, const PageFetchPolicy& policy,
                       HttpRequestObject& request) {
  const Text address = work.PageAddress(page);
  // An empty address makes no request, and the default fetch counts as no answer.
  const PageFetch fetch =
      address.empty() ? PageFetch{} : FetchPageContent(address, policy, request, work.WaitCancel());
  const PageOptions options = work.Options();
  const Text file =
      PageFileText(LayoutPageItems(fetch.body), {options.deleteBlankLines, options.trimLines});
  // The checks below take precedence in order: no answer, then status, then a missing item list.
  // Only otherwise does the laid-out text decide between blank and text.
  PageOutcome outcome = file.empty() ? PageOutcome::kBlank : PageOutcome::kText;
  if (!fetch.answered) {
    outcome = PageOutcome::kNoAnswer;
  } else if (fetch.status < 200 || fetch.status > 299) {
    outcome = PageOutcome::kHttpError;
  } else if (!HasItemList(fetch.body)) {
    outcome = PageOutcome::kNoItemList;
  }
  work.ReportPage(page, file, outcome);
  return outcome;
}

}  // namespace tessaly
