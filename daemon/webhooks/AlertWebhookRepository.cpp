/*
 * Keeps webhook sinks and their delivery queue in SQLite, reaching the database only through the
 * manager's read and write closures. Two tolerant decoders turn rows into sinks and deliveries and
 * give nothing for a row that fails to parse, so every listing query skips it. enqueueDeliveries
 * does all of its work in one write call: it reads the enabled sinks, checks the pending bound,
 * and then, for each event and sink, reuses the stored row or inserts a new pending one that is
 * due now. The worker then reads due attempts joined with their sink and closes each one with
 * markSucceeded or recordFailure, both of which add one to the attempt count.
 */
#include "daemon/webhooks/AlertWebhookRepository.hpp"

#include <stdexcept>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/database/RowDecoding.hpp"
#include "daemon/database/Sql.hpp"
#include "foundation/text/CaseInsensitive.hpp"

namespace pellmark {

namespace {

// Category under which deliver logs a batch it could not queue.
const log::Logger& webhookLogger() { return PellmarkConstants::logger("alert-webhooks"); }

// A NULL column and text that does not parse as a UUID both give nullopt, which the decoders treat
// as an unreadable row.
std::optional<UUID> uuidAt(const SQLite::Statement& row, std::string_view column) {
    const auto text = RowDecoding::optionalString(row, column);
    return text ? UUID::fromString(*text) : std::nullopt;
}

// Rows that do not read are skipped: a damaged row must not stop a pass.
std::optional<AlertWebhookSink> sinkFrom(const SQLite::Statement& row, std::string_view id, std::string_view name,
                                         std::string_view created, std::string_view updated) {
    // The id, name and timestamp column names are passed in, so the same decoder reads both the
    // plain sinks table and the aliased columns of the join in dueDeliveries. endpoint_url, secret
    // and is_enabled keep their names in both.
    try {
        const auto sinkID = uuidAt(row, id);
        const auto url = URL::fromString(RowDecoding::string(row, "endpoint_url"));
        // A missing id or an endpoint that does not parse as a URL makes the row unreadable
        // without throwing.
        if (!sinkID || !url) return std::nullopt;
        return AlertWebhookSink{*sinkID,
                                RowDecoding::string(row, name),
                                *url,
                                RowDecoding::string(row, "secret"),
                                RowDecoding::boolean(row, "is_enabled"),
                                RowDecoding::date(row, created),
                                RowDecoding::date(row, updated)};
    } catch (const std::exception&) {
        // Any exception from a decoding helper, such as a column of the wrong type, ends here, so
        // one bad row yields nullopt.
        return std::nullopt;
    }
}

// Same contract as sinkFrom for delivery rows. sink_id and occurrence_id are read under fixed
// names because the join in dueDeliveries leaves them unaliased.
std::optional<AlertWebhookDelivery> deliveryFrom(const SQLite::Statement& row, std::string_view id,
                                                 std::string_view created, std::string_view updated) {
    try {
        const auto deliveryID = uuidAt(row, id);
        const auto sinkID = uuidAt(row, "sink_id");
        const auto occurrenceID = uuidAt(row, "occurrence_id");
        // A status string that is not a known enum value gives nullopt and so an unreadable row.
        const auto status = enumFromRaw<AlertWebhookDeliveryStatus>(RowDecoding::string(row, "status"));
        if (!deliveryID || !sinkID || !occurrenceID || !status) return std::nullopt;
        return AlertWebhookDelivery{*deliveryID,
                                    *sinkID,
                                    *occurrenceID,
                                    *status,
                                    RowDecoding::int64(row, "attempts"),
                                    RowDecoding::optionalDate(row, "next_attempt_at"),
                                    RowDecoding::optionalString(row, "last_error"),
                                    RowDecoding::date(row, created),
                                    RowDecoding::date(row, updated)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Takes an open database so it can run inside enqueueDeliveries' write call as well as
// enabledSinks' read call. Ordering by created_at gives a stable sink order, and with it a stable
// order of the deliveries created for each event.
std::vector<AlertWebhookSink> readEnabledSinks(SQLite::Database& db) {
    SQLite::Statement rows(db, "SELECT * FROM alert_webhook_sinks WHERE is_enabled = 1 ORDER BY created_at ASC");
    std::vector<AlertWebhookSink> sinks;
    while (rows.executeStep()) {
        if (auto sink = sinkFrom(rows, "id", "name", "created_at", "updated_at")) sinks.push_back(std::move(*sink));
    }
    return sinks;
}

} // namespace

bool isWebhookURL(const URL& url) {
    const std::string& text = url.absoluteString();
    return caseInsensitiveHasPrefix(text, "https://") || caseInsensitiveHasPrefix(text, "http://");
}

AlertWebhookRepository::AlertWebhookRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                               std::function<Date()> clock, std::int64_t maxPendingDeliveries)
    : databaseManager_(std::move(databaseManager)), clock_(std::move(clock)),
      maxPendingDeliveries_(maxPendingDeliveries) {}

AlertWebhookSink AlertWebhookRepository::createSink(std::string name, const URL& endpointURL, std::string secret,
                                                    bool isEnabled) {
    // The daemon runs as root: a file:// or other scheme would let a row
    // make it read or reach what it should not.
    if (!isWebhookURL(endpointURL)) throw std::invalid_argument("Webhook endpoint must be an http or https URL");
    // One clock reading serves both timestamps, so a new sink's createdAt equals its updatedAt.
    const Date now = clock_();
    AlertWebhookSink sink{UUID::random(), std::move(name), endpointURL, std::move(secret), isEnabled, now, now};
    // The sink value is built before the write, so the returned sink matches the inserted row
    // field for field. A throwing write propagates and nothing is returned.
    databaseManager_->write([&](SQLite::Database& db) {
        sql::execute(db,
                     "    INSERT INTO alert_webhook_sinks\n"
                     "    (id, name, endpoint_url, secret, is_enabled, created_at, updated_at)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {sink.id, sink.name, sink.endpointURL.absoluteString(), sink.secret, sink.isEnabled,
                      sink.createdAt, sink.updatedAt});
    });
    return sink;
}

std::vector<AlertWebhookSink> AlertWebhookRepository::enabledSinks() {
    return databaseManager_->read([](SQLite::Database& db) { return readEnabledSinks(db); });
}

std::vector<AlertWebhookDelivery> AlertWebhookRepository::enqueueDeliveries(
    const std::vector<AlertDeliveryEvent>& events) {
    // An empty batch returns without reading the clock or touching the database.
    if (events.empty()) return {};
    const Date now = clock_();
    // Reading the sinks, counting pending rows and inserting all happen within one write call, so
    // the bound is checked against a count taken in the same call as the inserts.
    return databaseManager_->write([&](SQLite::Database& db) {
        std::vector<AlertWebhookDelivery> deliveries;
        const auto sinks = readEnabledSinks(db);
        // With no enabled sink there is nothing to queue and no bound check, and an empty list
        // comes back.
        if (sinks.empty()) return deliveries;
        const std::int64_t pending =
            sql::fetchInteger(db, "SELECT COUNT(*) FROM alert_webhook_deliveries WHERE status = 'pending'").value_or(0);
        // Every event and sink pair counts as new, even a pair whose row already exists and would
        // be reused. Example: 9,990 pending rows, 3 events and 4 sinks give 9,990 + 12 = 10,002,
        // which exceeds the default 10,000, so the whole batch is refused with length_error;
        // deliver then counts and logs it.
        if (pending + static_cast<std::int64_t>(events.size() * sinks.size()) > maxPendingDeliveries_) {
            throw std::length_error("webhook delivery queue full (" + std::to_string(pending) + " pending)");
        }
        for (const AlertDeliveryEvent& event : events) {
            for (const AlertWebhookSink& sink : sinks) {
                // Deduplication key is the sink and the occurrence. An occurrence already queued
                // for this sink returns its stored row, whatever its status, instead of gaining a
                // second row.
                SQLite::Statement existing = sql::prepare(db,
                                                          "    SELECT *\n"
                                                          "    FROM alert_webhook_deliveries\n"
                                                          "    WHERE sink_id = ?\n"
                                                          "      AND occurrence_id = ?\n"
                                                          "    LIMIT 1",
                                                          {sink.id, event.occurrenceID});
                if (existing.executeStep()) {
                    if (auto found = deliveryFrom(existing, "id", "created_at", "updated_at")) {
                        deliveries.push_back(std::move(*found));
                        continue;
                    }
                }
                // Ends the lookup statement's step before the insert runs on the same connection.
                existing.reset();
                // A new delivery starts pending with zero attempts and next_attempt_at set to now,
                // so any dueDeliveries call at or after now picks it up.
                AlertWebhookDelivery delivery{UUID::random(), sink.id,     event.occurrenceID, AlertWebhookDeliveryStatus::pending,
                                              0,              now,         std::nullopt,       now,
                                              now};
                // Status is written as the literal "pending" and last_error as NULL, matching the
                // values placed in the returned delivery.
                sql::execute(db,
                             "    INSERT INTO alert_webhook_deliveries\n"
                             "    (id, sink_id, occurrence_id, status, attempts, next_attempt_at,\n"
                             "     last_error, created_at, updated_at)\n"
                             "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {delivery.id, delivery.sinkID, delivery.occurrenceID, "pending", 0, now, nullptr, now,
                              now});
                deliveries.push_back(std::move(delivery));
            }
        }
        return deliveries;
    });
}

// Adapter for the alert fan-out. The returned list is dropped. Any exception, including the
// queue-full length_error, adds the batch's whole event count to unqueuedOccurrenceCount_ before
// being logged; for example, 3 refused events add 3.
void AlertWebhookRepository::deliver(const std::vector<AlertDeliveryEvent>& events) {
    try {
        enqueueDeliveries(events);
    } catch (const std::exception& error) {
        unqueuedOccurrenceCount_.fetch_add(events.size());
        webhookLogger().error("Failed to queue webhook deliveries for {} alert(s): {}", events.size(), error.what());
    }
}

// Reads one joined row per due delivery, so the worker gets the sink's endpoint and secret with
// it. The aliases map onto the column names handed to deliveryFrom and sinkFrom. A NULL
// next_attempt_at counts as due. A row is kept only when both halves decode, and limit caps the
// rows read before that filter, so fewer than limit may come back.
std::vector<AlertWebhookDeliveryAttempt> AlertWebhookRepository::dueDeliveries(std::int64_t limit, Date now) {
    return databaseManager_->read([&](SQLite::Database& db) {
        SQLite::Statement rows = sql::prepare(
            db,
            "    SELECT\n"
            "        deliveries.id AS delivery_id,\n"
            "        deliveries.sink_id,\n"
            "        deliveries.occurrence_id,\n"
            "        deliveries.status,\n"
            "        deliveries.attempts,\n"
            "        deliveries.next_attempt_at,\n"
            "        deliveries.last_error,\n"
            "        deliveries.created_at AS delivery_created_at,\n"
            "        deliveries.updated_at AS delivery_updated_at,\n"
            "        sinks.name AS sink_name,\n"
            "        sinks.endpoint_url,\n"
            "        sinks.secret,\n"
            "        sinks.is_enabled,\n"
            "        sinks.created_at AS sink_created_at,\n"
            "        sinks.updated_at AS sink_updated_at\n"
            "    FROM alert_webhook_deliveries deliveries\n"
            "    JOIN alert_webhook_sinks sinks ON sinks.id = deliveries.sink_id\n"
            "    WHERE deliveries.status = ?\n"
            "      AND sinks.is_enabled = 1\n"
            "      AND (deliveries.next_attempt_at IS NULL OR deliveries.next_attempt_at <= ?)\n"
            "    ORDER BY deliveries.created_at ASC\n"
            "    LIMIT ?",
            {"pending", now, limit});
        std::vector<AlertWebhookDeliveryAttempt> attempts;
        while (rows.executeStep()) {
            auto delivery = deliveryFrom(rows, "delivery_id", "delivery_created_at", "delivery_updated_at");
            auto sink = sinkFrom(rows, "sink_id", "sink_name", "sink_created_at", "sink_updated_at");
            if (delivery && sink) attempts.push_back({std::move(*delivery), std::move(*sink)});
        }
        return attempts;
    });
}

// Counts the successful attempt and clears both the retry time and the last error.
void AlertWebhookRepository::markSucceeded(const UUID& deliveryID) {
    const Date now = clock_();
    databaseManager_->write([&](SQLite::Database& db) {
        sql::execute(db,
                     "    UPDATE alert_webhook_deliveries\n"
                     "    SET status = ?,\n"
                     "        attempts = attempts + 1,\n"
                     "        next_attempt_at = NULL,\n"
                     "        last_error = NULL,\n"
                     "        updated_at = ?\n"
                     "    WHERE id = ?",
                     {"succeeded", now, deliveryID});
    });
}

void AlertWebhookRepository::recordFailure(const UUID& deliveryID, std::string_view error,
                                           std::optional<double> retryAfter) {
    // With retryAfter the row goes back to pending with next_attempt_at set to now plus that many
    // seconds; for example, 30.0 makes it due 30 s later. Without it the status becomes failed and
    // next_attempt_at NULL, so the row leaves the due query for good.
    const Date now = clock_();
    std::optional<Date> next;
    if (retryAfter) next = now.addingTimeInterval(*retryAfter);
    // The error text is cut to maxErrorCharacters before it is stored.
    const std::string text = truncated(error, maxErrorCharacters);
    databaseManager_->write([&](SQLite::Database& db) {
        sql::execute(db,
                     "    UPDATE alert_webhook_deliveries\n"
                     "    SET status = ?,\n"
                     "        attempts = attempts + 1,\n"
                     "        next_attempt_at = ?,\n"
                     "        last_error = ?,\n"
                     "        updated_at = ?\n"
                     "    WHERE id = ?",
                     {retryAfter ? "pending" : "failed", next, text, now, deliveryID});
    });
}

} // namespace pellmark
