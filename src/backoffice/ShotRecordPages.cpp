#include "backoffice/ShotRecordPages.h"

#include <QElapsedTimer>
#include <limits>

#include "backoffice/BackOffice.h"
#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"
#include "core/WithinTime.h"

namespace backoffice {
namespace {
constexpr std::size_t kRecordsPerPage = 1000;

QCoro::Task<BackOfficeReply> fetchPage(BackOffice& office, BackOfficeRequest request, std::chrono::milliseconds limit)
{
    if (limit.count() <= 0) {
        BackOfficeReply reply = co_await office.fetch(std::move(request));
        co_return reply;
    }
    auto fetch = office.fetch(std::move(request));
    auto fetching = tamsel::withinTime(std::move(fetch), limit);
    const std::optional<BackOfficeReply> replied = co_await std::move(fetching);
    BackOfficeReply reply =
        replied ? *replied
                : BackOfficeReply::failure(QStringLiteral("no answer within %1 s").arg(limit.count() / 1000.0));
    co_return reply;
}
}  // namespace

std::optional<int> totalPagesOf(const BackOfficeReply& reply)
{
    if (!reply.ok())
        return std::nullopt;
    const Value& node = member(*reply.value, "total_pages");
    long long pages = 0;
    if (node.is_number_integer()) {
        pages = node.get<long long>();
    } else if (node.is_number_float() || isText(node)) {
        bool read = false;
        const double value = node.is_number_float() ? node.get<double>() : text(node).toDouble(&read);
        if (isText(node) && !read)
            return std::nullopt;
        if (value != static_cast<double>(static_cast<long long>(value)))
            return std::nullopt;
        pages = static_cast<long long>(value);
    } else {
        return std::nullopt;
    }
    if (pages < 1 || pages > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(pages);
}

QCoro::Task<ShotRecordPages> readShotRecordPages(BackOffice& office, QString applicationId, QString token,
                                                 QString shootId, PageLimits limits)
{
    ShotRecordPages pages;
    QElapsedTimer elapsed;
    elapsed.start();
    Value all = Value::array();
    for (int page = 1;; ++page) {
        const BackOfficeRequest request = office.shotRecordsRequest(applicationId, token, shootId, page);
        BackOfficeReply reply = co_await fetchPage(office, request, limits.perPage);
        const QString problem = recordsReplyProblem(reply);
        if (!problem.isEmpty()) {
            if (page == 1)
                pages.failure = problem;
            else if (pages.totalPages > 0)
                pages.failure =
                    QStringLiteral("page %1 of %2 could not be read: %3").arg(page).arg(pages.totalPages).arg(problem);
            else
                pages.failure = QStringLiteral("page %1 could not be read: %2").arg(page).arg(problem);
            pages.reply = std::move(reply);
            co_return pages;
        }
        const Value::array_t& records = list(member(*reply.value, "records"));
        pages.pagesRead = page;
        if (page == 1) {
            pages.totalPages = totalPagesOf(reply).value_or(0);
            if (pages.totalPages > limits.maxPages) {
                pages.failure = QStringLiteral("the shoot has %1 pages of shot records; at most %2 are read")
                                    .arg(pages.totalPages)
                                    .arg(limits.maxPages);
                break;
            }
        }
        // Without a page count, a full page cannot tell whether more follow.
        if (pages.totalPages == 0 && records.size() >= kRecordsPerPage) {
            pages.failure = QStringLiteral(
                "the back office's answer does not say how many pages of shot records "
                "there are");
            break;
        }
        all.get_ref<Value::array_t&>().insert(all.get_ref<Value::array_t&>().end(), records.begin(), records.end());
        if (page >= pages.totalPages)
            break;
        if (elapsed.elapsed() > limits.total.count()) {
            pages.failure = QStringLiteral("the shot records did not all come within %1 s (%2 of %3 pages read)")
                                .arg(limits.total.count() / 1000.0)
                                .arg(page)
                                .arg(pages.totalPages);
            break;
        }
    }
    if (!pages.complete()) {
        pages.reply = BackOfficeReply::failure(pages.failure);
        co_return pages;
    }
    pages.reply = BackOfficeReply::success(Value{{"records", std::move(all)}, {"total_pages", pages.pagesRead}});
    pages.reply.status = 200;
    co_return pages;
}

}  // namespace backoffice
