// Every statement of the SQLite store, in one place: the schema's ordered
// migrations and the parametrised statements (values are bound, never put
// into the text).
#pragma once

namespace velkd::sql {

// Migration i brings the schema from version i to i + 1; never change one
// that has shipped, add another.
inline const char* const kMigrations[] = {
    R"(
CREATE TABLE schedules(name TEXT PRIMARY KEY, text TEXT NOT NULL);
CREATE TABLE groups(name TEXT PRIMARY KEY, schedule TEXT NOT NULL REFERENCES schedules(name));
CREATE TABLE group_terminals(group_name TEXT NOT NULL REFERENCES groups(name) ON DELETE CASCADE,
                             terminal TEXT NOT NULL, PRIMARY KEY(group_name, terminal));
CREATE TABLE cards(card TEXT PRIMARY KEY, group_name TEXT NOT NULL REFERENCES groups(name),
                   valid_from TEXT NOT NULL DEFAULT '', valid_to TEXT NOT NULL DEFAULT '',
                   blocked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE terminals(serial TEXT PRIMARY KEY, place TEXT NOT NULL DEFAULT '',
                       online INTEGER NOT NULL DEFAULT 0, last_seen TEXT NOT NULL DEFAULT '',
                       list_version INTEGER NOT NULL DEFAULT -1,
                       list_count INTEGER NOT NULL DEFAULT -1);
CREATE TABLE events(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,
                    terminal TEXT NOT NULL, card TEXT NOT NULL, terminal_time TEXT NOT NULL,
                    host_time TEXT NOT NULL, decision TEXT NOT NULL, reason TEXT NOT NULL,
                    data TEXT NOT NULL);
CREATE TABLE list_versions(id INTEGER PRIMARY KEY AUTOINCREMENT, terminal TEXT NOT NULL,
                           version INTEGER NOT NULL, cards INTEGER NOT NULL,
                           host_time TEXT NOT NULL);
CREATE TABLE pending_deletes(terminal TEXT PRIMARY KEY, address INTEGER NOT NULL,
                             records BLOB NOT NULL);
CREATE TABLE revision(n INTEGER NOT NULL);
INSERT INTO revision VALUES(0);
CREATE TRIGGER cards_i AFTER INSERT ON cards BEGIN UPDATE revision SET n = n + 1; END;
CREATE TRIGGER cards_u AFTER UPDATE ON cards BEGIN UPDATE revision SET n = n + 1; END;
CREATE TRIGGER cards_d AFTER DELETE ON cards BEGIN UPDATE revision SET n = n + 1; END;
CREATE TRIGGER groups_i AFTER INSERT ON groups BEGIN UPDATE revision SET n = n + 1; END;
CREATE TRIGGER groups_u AFTER UPDATE ON groups BEGIN UPDATE revision SET n = n + 1; END;
CREATE TRIGGER gt_i AFTER INSERT ON group_terminals BEGIN UPDATE revision SET n = n + 1; END;
CREATE TRIGGER gt_d AFTER DELETE ON group_terminals BEGIN UPDATE revision SET n = n + 1; END;
CREATE TRIGGER schedules_i AFTER INSERT ON schedules BEGIN UPDATE revision SET n = n + 1; END;
CREATE TRIGGER schedules_u AFTER UPDATE ON schedules BEGIN UPDATE revision SET n = n + 1; END;
)",
    R"(
CREATE INDEX events_terminal ON events(terminal, id);
CREATE INDEX events_card ON events(card, id);
CREATE INDEX events_kind ON events(kind, id);
CREATE TABLE outbox(event_id INTEGER PRIMARY KEY);
)",
};

// Created if absent on every open. It holds one row with the schema version, starting at 0 before
// any migration.
inline constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)";
inline constexpr const char* kReadVersion = "SELECT version FROM schema_version";
// For a fresh table, version 0 means no migration has run; migration i runs while the version is
// i.
inline constexpr const char* kFirstVersion = "INSERT INTO schema_version VALUES(0)";
// Set to i + 1 once migration i has run.
inline constexpr const char* kSetVersion = "UPDATE schema_version SET version = ?1";

// id comes from AUTOINCREMENT, so ids only grow and are not reused after deletes; event queries
// and the live feed order by it.
inline constexpr const char* kInsertEvent =
    "INSERT INTO events(kind, terminal, card, terminal_time, host_time, decision, reason, data) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// Keeps one pending row per terminal; a new set for it replaces both address and records.
inline constexpr const char* kSetPending =
    "INSERT INTO pending_deletes(terminal, address, records) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(terminal) DO UPDATE SET address = ?2, records = ?3";
inline constexpr const char* kClearPending = "DELETE FROM pending_deletes WHERE terminal = ?1";
inline constexpr const char* kReadPending =
    "SELECT address, records FROM pending_deletes WHERE terminal = ?1";
// Makes sure a row exists with the column defaults, keeping any row already there.
inline constexpr const char* kTouchTerminal =
    "INSERT INTO terminals(serial) VALUES(?1) ON CONFLICT(serial) DO NOTHING";
// An empty ?2 or ?4, or a negative ?3, ?5 or ?6, keeps that column: ?3 = -1 leaves online as it
// was, while ?3 = 0 sets it offline. list_version and list_count stay at their default of -1 until
// a list is known.
inline constexpr const char* kUpdateTerminal =
    "UPDATE terminals SET place = CASE WHEN ?2 = '' THEN place ELSE ?2 END, "
    "online = CASE WHEN ?3 < 0 THEN online ELSE ?3 END, "
    "last_seen = CASE WHEN ?4 = '' THEN last_seen ELSE ?4 END, "
    "list_version = CASE WHEN ?5 < 0 THEN list_version ELSE ?5 END, "
    "list_count = CASE WHEN ?6 < 0 THEN list_count ELSE ?6 END WHERE serial = ?1";
inline constexpr const char* kInsertListVersion =
    "INSERT INTO list_versions(terminal, version, cards, host_time) VALUES(?1, ?2, ?3, ?4)";
inline constexpr const char* kReadTerminals =
    "SELECT serial, place, online, last_seen, list_version, list_count FROM terminals "
    "ORDER BY serial";
// The schema's triggers raise n by one on inserts and updates of cards, groups and schedules, on
// card deletes, and on group terminal inserts and deletes. The service rebuilds its snapshot
// whenever n differs from the value it last read.
inline constexpr const char* kReadRevision = "SELECT n FROM revision";
inline constexpr const char* kReadCards =
    "SELECT card, group_name, valid_from, valid_to, blocked FROM cards ORDER BY card";
inline constexpr const char* kReadGroups = "SELECT name, schedule FROM groups ORDER BY name";
// Each group's terminals come as separate rows, grouped by group name.
inline constexpr const char* kReadGroupTerminals =
    "SELECT group_name, terminal FROM group_terminals ORDER BY group_name, terminal";
inline constexpr const char* kReadSchedules = "SELECT name, text FROM schedules ORDER BY name";
// Every event after id ?1, oldest first.
inline constexpr const char* kReadEvents =
    "SELECT id, kind, terminal, card, terminal_time, host_time, decision, reason, data "
    "FROM events WHERE id > ?1 ORDER BY id";
// An event query is put together from these parts, values bound by name.
inline constexpr const char* kQueryEventsHead =
    "SELECT id, kind, terminal, card, terminal_time, host_time, decision, reason, data "
    "FROM events WHERE id > :after";
// Each filter is appended after the head only when needed, and the query then ends in one of the
// two ORDER BY tails.
inline constexpr const char* kQueryEventsBefore = " AND id < :before";
inline constexpr const char* kQueryEventsTerminal = " AND terminal = :terminal";
inline constexpr const char* kQueryEventsCard = " AND card = :card";
inline constexpr const char* kQueryEventsKind = " AND kind = :kind";
// host_time is the fixed-width UTC text "YYYY-MM-DDThh:mm:ss.mmmZ", so comparing it as text
// compares times.
inline constexpr const char* kQueryEventsSince = " AND host_time >= :since";
inline constexpr const char* kQueryEventsUntil = " AND host_time < :until";
inline constexpr const char* kQueryEventsOldest = " ORDER BY id LIMIT :limit";
// Newest first: with :before, this reads a page of older events ending just below a given id.
inline constexpr const char* kQueryEventsNewest = " ORDER BY id DESC LIMIT :limit";
// coalesce turns max's NULL into 0 for an empty table.
inline constexpr const char* kLastEventId = "SELECT coalesce(max(id), 0) FROM events";
// search: a LIKE pattern the store makes from the text, its % and _ escaped.
inline constexpr const char* kQueryCards =
    "SELECT card, group_name, valid_from, valid_to, blocked FROM cards WHERE card > ?1 AND "
    "(?2 = '' OR card LIKE ?2 ESCAPE '\\' OR group_name LIKE ?2 ESCAPE '\\') "
    "ORDER BY card LIMIT ?3";
// One row per event id; adding the same id twice fails on the primary key.
inline constexpr const char* kAddOutbox = "INSERT INTO outbox(event_id) VALUES(?1)";
// A batch of at most ?2 outbox events after id ?1, in id order, so a reader pages on from the last
// id it got.
inline constexpr const char* kReadOutbox =
    "SELECT e.id, e.kind, e.terminal, e.card, e.terminal_time, e.host_time, e.decision, "
    "e.reason, e.data FROM outbox o JOIN events e ON e.id = o.event_id "
    "WHERE o.event_id > ?1 ORDER BY o.event_id LIMIT ?2";
// Removes one event from the outbox; the event row itself stays.
inline constexpr const char* kDropOutbox = "DELETE FROM outbox WHERE event_id = ?1";
inline constexpr const char* kOutboxSize = "SELECT count(*) FROM outbox";
// Upsert by card: an existing card takes every column of the new row.
inline constexpr const char* kPutCard =
    "INSERT INTO cards(card, group_name, valid_from, valid_to, blocked) "
    "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(card) DO UPDATE SET group_name = ?2, "
    "valid_from = ?3, valid_to = ?4, blocked = ?5";
// Changes nothing when no card has that number.
inline constexpr const char* kSetBlocked = "UPDATE cards SET blocked = ?2 WHERE card = ?1";
inline constexpr const char* kPutGroup = "INSERT INTO groups(name, schedule) VALUES(?1, ?2) "
                                         "ON CONFLICT(name) DO UPDATE SET schedule = ?2";
// Removes every terminal of the group, so a full set can be added afterwards with
// kAddGroupTerminal.
inline constexpr const char* kClearGroupTerminals =
    "DELETE FROM group_terminals WHERE group_name = ?1";
// Adding the same terminal twice to one group fails on the primary key.
inline constexpr const char* kAddGroupTerminal =
    "INSERT INTO group_terminals(group_name, terminal) VALUES(?1, ?2)";
// Upsert by name: an existing schedule gets the new text.
inline constexpr const char* kPutSchedule =
    "INSERT INTO schedules(name, text) VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET text = ?2";

} // namespace velkd::sql
