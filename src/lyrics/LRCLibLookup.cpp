// The walk through the planned requests of one lookup, and each request with its tries.
#include "lyrics/LRCLibClient.h"

#include "core/MainThread.h"
#include "core/Scheduler.h"
#include "lyrics/LyricsLog.h"
#include "platform/WebTransport.h"

namespace velmora {

namespace {

using Error = LRCLibClient::Error;

// Joins the pairs in their given order, with "&" between them.
QByteArray encodedQuery(const LRCLibClient::QueryItems& items) {
    // Everything but the unreserved characters is escaped, so a "+" in a title reaches
    // the service as a plus sign and not as a space.
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty()) query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return query;
}

// Decides whether the same request may be sent again: rate limiting (429), server errors,
// time-outs and two network codes qualify. Another status, such as 400, ends the lookup at once.
bool retryable(const Error& error) {
    switch (error.kind) {
    case Error::Kind::badResponse:
        return error.status == 429 || error.status >= 500;
    case Error::Kind::timedOut:
        return true;
    case Error::Kind::network:
        // The connection dropped under the transfer.
        return error.status == WebAnswer::connectionClosedCode ||
               error.status == WebAnswer::temporaryCode;
    default:
        return false;
    }
}

// Runs the planned attempts one after another. next() prepares a request, send() sends it, and
// answered() leads to found(), which moves to the next attempt or finishes, to failedTry(), which
// may send the same request again, or to failed(), which ends the whole lookup. Every path ends in
// finish().
class LookupImpl final : public LRCLibClient::Lookup,
                         public std::enable_shared_from_this<LookupImpl> {
public:
    LookupImpl(QUrl origin, Scheduler& scheduler, LRCLibClient::Query query,
               LRCLibClient::Completion done)
        : m_origin(std::move(origin))
        , m_scheduler(scheduler)
        , m_query(std::move(query))
        , m_attempts(LRCLibClient::attempts(m_query))
        , m_done(std::move(done)) {}

    // The object must already be owned by a shared_ptr, or shared_from_this() throws.
    void start() {
        m_self = shared_from_this(); // runs to its end even when nobody holds it
        next();
    }

    void cancel() override {
        // m_self is empty before start() and after finish(), so a late or repeated cancel does
        // nothing.
        if (m_cancelled || !m_self) return;
        m_cancelled = true;
        // The local copy holds the transfer through abort(), even if its completion clears
        // m_transfer. That completion then ends the lookup.
        if (const auto transfer = m_transfer) {
            transfer->abort();
        } else if (m_backOff.isPending()) {
            // During a wait no answer is due that could end the lookup, so it ends here.
            m_backOff.cancel();
            failed(Error{Error::Kind::cancelled});
        }
    }

private:
    // Before each attempt: a cancelled lookup ends here, dropping what it found.
    void next() {
        if (m_cancelled) return finish(std::unexpected(Error{Error::Kind::cancelled}));
        // All attempts are used up. An empty fallback is a valid result, "no lyrics found", and
        // not an error.
        if (m_index == m_attempts.size()) return finish(m_fallback);
        const LRCLibClient::Attempt& attempt = m_attempts[m_index];
        const bool isGet = std::holds_alternative<LRCLibClient::Get>(attempt);
        const auto& items = isGet ? std::get<LRCLibClient::Get>(attempt).items
                                  : std::get<LRCLibClient::Search>(attempt).items;
        QUrl url = m_origin;
        url.setPath(isGet ? QStringLiteral("/api/get") : QStringLiteral("/api/search"));
        // The items are already percent-encoded, so the query is handed over in strict mode.
        url.setQuery(QString::fromLatin1(encodedQuery(items)), QUrl::StrictMode);
        m_request = WebRequest{};
        m_request.url = url;
        m_request.transferTimeout = LRCLibClient::timeout;
        m_request.headers = {{"User-Agent", LRCLibClient::userAgent()}};
        m_request.byteLimit = LRCLibClient::maximumBodySize;
        // The count of tries starts anew for each attempt, while m_request stays as it is for
        // repeats.
        m_try = 0;
        send();
    }

    void send() {
        m_transfer = WebTransport::shared().send(
            m_request, [self = shared_from_this()](const WebAnswer& answer) {
                // Cleared before the answer is handled: cancel() looks at m_transfer first and
                // would otherwise abort a finished transfer instead of ending a back-off.
                self->m_transfer.reset();
                self->answered(answer);
            });
    }

    void answered(const WebAnswer& reply) {
        if (reply.oversized) {
            qCWarning(lcLyrics) << "Lyrics answer larger than" << LRCLibClient::maximumBodySize
                                << "bytes ignored";
            return failed(Error{Error::Kind::decoding});
        }
        // Must come before the test for `aborted`: cancel() aborts the transfer too, and that
        // would pass for a time-out and be tried again.
        if (m_cancelled) return failed(Error{Error::Kind::cancelled});
        // The transfer time-out aborts the reply.
        if (reply.failure == WebAnswer::Failure::aborted ||
            reply.failure == WebAnswer::Failure::timedOut)
            return failedTry(Error{Error::Kind::timedOut});
        // An HTTP status, where there is one, decides the outcome, even if the transfer also
        // reports a failure.
        if (reply.status) return answered(*reply.status, reply.body);
        if (reply.failure == WebAnswer::Failure::none)
            return failed(Error{Error::Kind::badResponse, 0});
        failedTry(Error{Error::Kind::network, reply.code});
    }

    void answered(int status, const QByteArray& body) {
        // The service has no such record: a normal answer that leads on to the next attempt, not a
        // failure.
        if (status == 404) return found(std::nullopt);
        if (status != 200) return failedTry(Error{Error::Kind::badResponse, status});
        const bool isGet = std::holds_alternative<LRCLibClient::Get>(m_attempts[m_index]);
        if (isGet) {
            const auto record = LRCLibClient::decodeRecord(body);
            if (!record) return undecodable();
            return found(record->lyrics());
        }
        const auto records = LRCLibClient::decodeRecords(body);
        if (!records) return undecodable();
        const auto& search = std::get<LRCLibClient::Search>(m_attempts[m_index]);
        const auto chosen = LRCLibClient::best(*records, m_query, search.matchingArtist);
        return found(chosen ? chosen->lyrics() : std::nullopt);
    }

    void undecodable() {
        qCWarning(lcLyrics) << "Lyrics answer of an unexpected shape ignored";
        failed(Error{Error::Kind::decoding});
    }

    // A retryable outcome: tries again after a back-off, three tries in all.
    void failedTry(const Error& error) {
        // m_try counts the repeats so far: at 0 the wait is 1 s, at 1 it is 3 s, and at 2 the
        // error is final.
        if (!retryable(error) || m_try == int(LRCLibClient::retryDelays.size()))
            return failed(error);
        const auto delay = LRCLibClient::retryDelays[std::size_t(m_try)];
        // The task holds a weak pointer, so a wait does not keep the lookup alive by itself;
        // m_self does that until finish().
        m_backOff = m_scheduler.after(delay, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                ++self->m_try;
                self->send();
            }
        });
    }

    // The request failed for good: what was found so far stands, else the error.
    void failed(const Error& error) {
        // A fallback turns the error into a success, so the caller does not learn that later
        // attempts failed.
        if (m_fallback) return finish(m_fallback);
        finish(std::unexpected(error));
    }

    void found(const std::optional<Lyrics>& lyrics) {
        // Read before m_index moves on, as it concerns the attempt just answered.
        const bool isGet = std::holds_alternative<LRCLibClient::Get>(m_attempts[m_index]);
        ++m_index;
        if (lyrics) {
            // Synced lyrics cannot be bettered, and an exact lookup is believed when it says
            // instrumental. From a search that is weaker evidence, so the walk goes on.
            if (lyrics->isSynced || (isGet && lyrics->isInstrumental)) return finish(lyrics);
            if (isGet) {
                if (!m_fallback || m_fallbackReplaceable) {
                    m_fallback = lyrics;
                    m_fallbackReplaceable = false;
                }
            } else if (!m_fallback) {
                m_fallback = lyrics;
                // An instrumental found by a search gives way to words from a later one. If the
                // first search says instrumental and the next two give plain text, the second
                // search's text is the result.
                m_fallbackReplaceable = lyrics->isInstrumental;
            } else if (m_fallbackReplaceable && !lyrics->isInstrumental) {
                m_fallback = lyrics;
                m_fallbackReplaceable = false;
            }
        }
        next();
    }

    // Runs once per lookup, as it moves m_done away. Callers return right after it, because
    // dropping m_self may release the last reference to this object.
    void finish(LRCLibClient::Result result) {
        postToMain([done = std::move(m_done), result = std::move(result)] { done(result); });
        m_self.reset();
    }

    QUrl m_origin;
    Scheduler& m_scheduler;
    // Declared before m_attempts, whose initializer reads it; members are initialized in order of
    // declaration.
    LRCLibClient::Query m_query;
    std::vector<LRCLibClient::Attempt> m_attempts;
    LRCLibClient::Completion m_done;
    // Set from start() to finish(); a set pointer also means that the lookup is running.
    std::shared_ptr<LookupImpl> m_self;

    std::size_t m_index = 0;
    // The best unsynced result so far, returned if no attempt gives anything better.
    std::optional<Lyrics> m_fallback;
    bool m_fallbackReplaceable = false;
    bool m_cancelled = false;

    WebRequest m_request;
    int m_try = 0;
    std::shared_ptr<WebTransfer> m_transfer;
    ScheduledTask m_backOff;
};

} // namespace

std::shared_ptr<LRCLibClient::Lookup> LRCLibClient::lyrics(const Query& query,
                                                           Completion done) const {
    // The caller may drop the returned handle without stopping the lookup; it serves to cancel.
    auto lookup = std::make_shared<LookupImpl>(m_origin, *m_scheduler, query, std::move(done));
    lookup->start();
    return lookup;
}

} // namespace velmora
