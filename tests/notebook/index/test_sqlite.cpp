/*
 * Exercises the SQLite wrapper through its public calls: values bound and read back, errors sorted
 * into classes, transactions opened by writes, checkpoints, change stamps, statement reuse and
 * escaping. Each test builds its own database, in memory where one connection is enough and in a
 * temporary directory where a second connection or a reopened file is needed. A write leaves its
 * transaction open, so tests that look at transaction state first commit the table they create.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "notebook/index/sqlite.h"
#include "support/tempdir.h"

using namespace quenzo;
using namespace quenzo::sqlite;

namespace {

TEST(Sqlite, BindsValuesAndReadsRowsByNameAndPosition) {
    Database db(":memory:");
    db.execute("CREATE TABLE t (name TEXT, n INTEGER, x REAL, maybe TEXT)");
    // Pasted into the SQL, this text would close the literal and drop the table. Bound as a
    // parameter it has to come back unchanged.
    const std::string evil = "x'); DROP TABLE t; --";
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?)", evil, 42, 1.5, std::nullopt);
    // The bool is stored as the integer 1, so ORDER BY n DESC puts this row after the one with 42.
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?)", std::string_view("two"), true, 2.0, std::optional<std::string>("y"));

    auto stmt = db.prepare("SELECT name, n, x, maybe FROM t ORDER BY n DESC");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.get<std::string>("name"), evil);
    EXPECT_EQ(stmt.get<std::int64_t>(1), 42);
    EXPECT_DOUBLE_EQ(stmt.get<double>("x"), 1.5);
    EXPECT_EQ(stmt.get<std::optional<std::string>>("maybe"), std::nullopt);
    EXPECT_TRUE(stmt.is_null("maybe"));
    // Taken before the next step and checked only after the statement has run out, which shows
    // that a Row keeps its values when the statement moves on.
    Row row = stmt.row();
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.get<int>("n"), 1);
    EXPECT_EQ(stmt.get<std::optional<std::string>>(3), "y");
    EXPECT_FALSE(stmt.step());

    EXPECT_EQ(std::get<std::string>(row["name"]), evil);
    EXPECT_EQ(std::get<std::int64_t>(row[1]), 42);
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(row["maybe"]));
    EXPECT_THROW(row["nope"], std::out_of_range);
    EXPECT_THROW(stmt.column_index("nope"), std::out_of_range);
}

TEST(Sqlite, ErrorsComeAsTheirKinds) {
    Database db(":memory:");
    EXPECT_THROW(db.execute("SELECT * FROM missing"), OperationalError);
    db.execute("CREATE TABLE t (k TEXT UNIQUE)");
    db.execute("INSERT INTO t VALUES (?)", "a");
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (?)", "a"), IntegrityError);
    // The failed insert does not end the transaction of the good one.
    EXPECT_EQ(db.query_value<std::int64_t>("SELECT count(*) FROM t"), 1);

    quenzo::testing::TempDir dir;
    auto garbage = dir.write("garbage.db", std::string(4096, 'x'));
    // Stands outside the try block: SQLite does not read the header until the file is first used,
    // so opening has to succeed and the query is what fails.
    Database broken(garbage.string());
    try {
        broken.query_value<std::int64_t>("SELECT count(*) FROM sqlite_master");
        FAIL() << "no error for a file that is no database";
    } catch (const OperationalError&) {
        FAIL() << "a damaged file is no operational error";
    } catch (const DatabaseError& error) {
        // The low byte of an extended SQLite result code is the primary code, so the mask makes
        // the comparison hold for either form.
        EXPECT_EQ(error.code() & 0xff, SQLITE_NOTADB);
    }
}

TEST(Sqlite, WritesOpenATransactionUntilCommit) {
    quenzo::testing::TempDir dir;
    const std::string path = dir.str() + "/t.db";
    {
        Database db(path);
        db.execute("CREATE TABLE t (n INTEGER)");
        // Commits the table on its own, so that closing the connection later loses only the row 2.
        db.commit();
        db.execute("INSERT INTO t VALUES (?)", 1);
        EXPECT_TRUE(db.in_transaction());
        // Visible on the same connection before the commit.
        EXPECT_EQ(db.query_value<std::int64_t>("SELECT count(*) FROM t"), 1);
        db.commit();
        EXPECT_FALSE(db.in_transaction());
        db.execute("INSERT INTO t VALUES (?)", 2);
        // Closed without commit: rolled back.
    }
    Database db(path);
    EXPECT_EQ(db.query_value<std::int64_t>("SELECT count(*) FROM t"), 1);
    {
        // Leaves its scope without a commit, so row 3 is rolled back and the count stays at 1.
        Transaction transaction(db);
        db.execute("INSERT INTO t VALUES (?)", 3);
    }
    EXPECT_EQ(db.query_value<std::int64_t>("SELECT count(*) FROM t"), 1);
}

TEST(Sqlite, CheckpointCommitsOnlyAfterTheInterval) {
    Database db(":memory:");
    db.execute("CREATE TABLE t (n INTEGER)");
    db.commit();
    const long commits = db.commit_count();
    // An hour cannot pass within the test, so the first checkpoint keeps the transaction open;
    // with an interval of zero the second one commits that same transaction.
    db.set_commit_interval(std::chrono::hours(1));
    db.execute("INSERT INTO t VALUES (1)");
    db.checkpoint();
    EXPECT_TRUE(db.in_transaction());
    EXPECT_EQ(db.commit_count(), commits);
    db.set_commit_interval(std::chrono::milliseconds(0));
    db.checkpoint();
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(db.commit_count(), commits + 1);
}

TEST(Sqlite, StampsChangeWithEveryWriteThatTheyCover) {
    // What is kept from a table trusts the stamp: every write that can
    // change the table must change it, writes elsewhere must not.
    quenzo::testing::TempDir dir;
    const std::string path = dir.str() + "/t.db";
    Database db(path);
    db.execute("CREATE TABLE t (n INTEGER)");
    db.execute("CREATE TABLE other (n INTEGER)");
    db.execute("INSERT INTO t VALUES (1), (2)");
    db.commit();
    struct Case {
        const char* what;
        std::function<void()> write;
        bool changes_table;
    };
    // The order matters, as all cases share one database: the insert adds 3, the update turns it
    // into 4, and the next case deletes that 4. The final commit has the pending insert into the
    // other table to write out.
    const std::vector<Case> cases = {
        {"insert", [&] { db.execute("INSERT INTO t VALUES (3)"); }, true},
        {"update", [&] { db.execute("UPDATE t SET n = n + 1 WHERE n = 3"); }, true},
        {"delete of one row", [&] { db.execute("DELETE FROM t WHERE n = 4"); }, true},
        {"delete of every row", [&] { db.execute("DELETE FROM t"); }, true},
        {"upsert that inserts", [&] { db.execute("INSERT INTO t VALUES (5) ON CONFLICT DO NOTHING"); }, true},
        {"rollback", [&] {
             // Ends the earlier writes first, so the rollback undoes only the insert into the
             // other table. The stamp of t must change even so.
             db.commit();
             db.execute("INSERT INTO other VALUES (1)");
             db.rollback();
         }, true},
        {"commit of another connection", [&] {
             // Releases the write lock held by this connection; otherwise the second connection
             // could not write.
             db.commit();
             Database another(path);
             another.execute("INSERT INTO t VALUES (6)");
             another.commit();
         }, true},
        {"write to another table", [&] { db.execute("INSERT INTO other VALUES (1)"); }, false},
        {"update that finds no row", [&] { db.execute("UPDATE t SET n = 0 WHERE n = 99"); }, false},
        {"commit", [&] { db.commit(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Database::ChangeStamp whole = db.change_stamp();
        const Database::ChangeStamp table = db.table_stamp("t");
        c.write();
        EXPECT_EQ(db.table_stamp("t") != table, c.changes_table);
        // The connection's own stamp changes with any row it writes.
        if (c.changes_table) {
            // Checked in one direction only: a write to another table may change this stamp while
            // the stamp of t stays the same.
            EXPECT_NE(db.change_stamp(), whole);
        }
    }
}

TEST(Sqlite, TheSameStatementCanRunNestedAndIsReused) {
    Database db(":memory:");
    db.execute("CREATE TABLE t (n INTEGER)");
    for (int i = 0; i < 3; ++i) db.execute("INSERT INTO t VALUES (?)", i);
    const std::string sql = "SELECT n FROM t WHERE n >= ? ORDER BY n";
    auto outer = db.prepare(sql);
    outer.bind_all(0);
    int pairs = 0;
    while (outer.step()) {
        auto inner = db.prepare(sql);  // the cached one is busy: a second one
        // Starts at the outer row's value, so the rounds for 0, 1 and 2 yield 3, 2 and 1 rows.
        // Were both loops to share one statement, rebinding here would disturb the outer walk.
        inner.bind_all(outer.get<int>(0));
        while (inner.step()) ++pairs;
    }
    EXPECT_EQ(pairs, 3 + 2 + 1);
}

TEST(Sqlite, LikePatternsAndIdentifiersAreEscaped) {
    EXPECT_EQ(escape_like("50%_a\\b"), "50\\%\\_a\\\\b");
    EXPECT_EQ(quote_identifier("we\"ird"), "\"we\"\"ird\"");
    Database db(":memory:");
    db.execute("CREATE TABLE t (s TEXT)");
    for (const char* s : {"a_b", "axb", "a%b"}) db.execute("INSERT INTO t VALUES (?)", s);
    // Unescaped, the underscore would match any character and all three rows would count. SQLite's
    // LIKE has no default escape character, hence the ESCAPE clause.
    EXPECT_EQ(db.query_value<std::int64_t>("SELECT count(*) FROM t WHERE s LIKE ? ESCAPE '\\'", escape_like("a_b")), 1);
}

}  // namespace
