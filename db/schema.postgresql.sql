-- HX40210 employee master data for PostgreSQL (15 or later): the tables, columns and
-- keys of schema.sqlite.sql, and the grants of the group roles. Load it into an empty UTF8
-- database once roles.postgresql.sql has made the roles in the cluster, e.g.
--   psql -v ON_ERROR_STOP=1 -d postgres -f db/roles.postgresql.sql
--   psql -v ON_ERROR_STOP=1 -d hx -f db/schema.postgresql.sql
-- Dates are 8-digit Gregorian texts "YYYYMMDD", times "HHMMSS"; codes are short texts.
-- The screens store an empty text, not NULL, for an empty date or an unselected code,
-- so code columns carry no foreign keys.
--
-- Where PostgreSQL differs from SQLite the schema makes up for it, so that the program's
-- statements run unchanged:
-- - Every text column is COLLATE "C": ORDER BY, MAX() and comparisons then follow the
--   code points, as in SQLite, whatever the database's own collation (a zh_TW or ICU
--   collation sorts "a" before "B" and Chinese by strokes or sound).
-- - VARCHAR lengths are enforced (in characters); each width is the longest input the
--   screen accepts. PIC_PATH holds whatever path the file dialog returns: TEXT.
-- - Unquoted names fold to lower case, in this file and in the statements alike.

-- Branches; also the connection test table of direct mode (it must hold a row).
CREATE TABLE HXM00 (
  BRANCH         VARCHAR(2) COLLATE "C"   NOT NULL,
  BRANCH_NAME    VARCHAR(50) COLLATE "C",
  ZIP_CODE       VARCHAR(10) COLLATE "C",
  ADDR           VARCHAR(255) COLLATE "C",
  TEL            VARCHAR(30) COLLATE "C",
  PRIMARY KEY (BRANCH)
);

-- Catalogue of the suite's programs; the connection test table of remote mode.
CREATE TABLE FNC01 (
  PROG_ID        VARCHAR(20) COLLATE "C"  NOT NULL,
  PROG_NAME      VARCHAR(50) COLLATE "C",
  SYS_ID         VARCHAR(10) COLLATE "C",
  PRIMARY KEY (PROG_ID)
);

-- Users. No PROG_ID here: the permission query names PROG_ID unqualified.
CREATE TABLE PMC01 (
  USER_ID        VARCHAR(20) COLLATE "C"  NOT NULL,
  USER_NAME      VARCHAR(50) COLLATE "C",
  BRANCH         VARCHAR(2) COLLATE "C",
  EMAIL          VARCHAR(200) COLLATE "C",
  PRIMARY KEY (USER_ID)
);

-- Group membership of users (program permission).
CREATE TABLE PMT03 (
  GROUP_ID       VARCHAR(20) COLLATE "C"  NOT NULL,
  USER_ID        VARCHAR(20) COLLATE "C"  NOT NULL,
  PRIMARY KEY (GROUP_ID, USER_ID)
);

-- Programs granted to a group. The only one of PMC01/PMT03/PMT01 with PROG_ID.
CREATE TABLE PMT01 (
  GROUP_ID       VARCHAR(20) COLLATE "C"  NOT NULL,
  PROG_ID        VARCHAR(20) COLLATE "C"  NOT NULL,
  PRIMARY KEY (GROUP_ID, PROG_ID)
);

-- Group membership of users (function permissions).
CREATE TABLE PMT04 (
  GP_ID          VARCHAR(20) COLLATE "C"  NOT NULL,
  USER_ID        VARCHAR(20) COLLATE "C"  NOT NULL,
  PRIMARY KEY (GP_ID, USER_ID)
);

-- Function permission flags of a group for a program, one "Y"/"N" per function.
CREATE TABLE PMT05 (
  GP_ID          VARCHAR(20) COLLATE "C"  NOT NULL,
  PROG_ID        VARCHAR(20) COLLATE "C"  NOT NULL,
  AUTHORITY      VARCHAR(20) COLLATE "C",
  PRIMARY KEY (GP_ID, PROG_ID)
);

-- Site accounts and the suite users they may start the programs as: the database login on
-- PostgreSQL and SQL Server, the desktop account on SQLite. An account may map to several
-- users (a clerk's ID and an administrator's); the user ID on the command line must be one
-- of the signed-in account's.
CREATE TABLE PMT06 (
  LOGIN_NAME     VARCHAR(128) COLLATE "C" NOT NULL,
  USER_ID        VARCHAR(20) COLLATE "C"  NOT NULL,
  PRIMARY KEY (LOGIN_NAME, USER_ID)
);

-- Code tables of the drop-down lists.
CREATE TABLE HXC01 (
  NATI_CODE      VARCHAR(10) COLLATE "C"  NOT NULL,
  NATI_DESC      VARCHAR(50) COLLATE "C",
  PRIMARY KEY (NATI_CODE)
);

CREATE TABLE HXC03 (
  MARR_TYPE      VARCHAR(10) COLLATE "C"  NOT NULL,
  MARR_TYPE_DESC VARCHAR(50) COLLATE "C",
  PRIMARY KEY (MARR_TYPE)
);

CREATE TABLE HXC04 (
  EDUC_GRADE     VARCHAR(10) COLLATE "C"  NOT NULL,
  EDUC_GRADE_DESC VARCHAR(50) COLLATE "C",
  PRIMARY KEY (EDUC_GRADE)
);

CREATE TABLE HXC06 (
  EMP_TYPE       VARCHAR(10) COLLATE "C"  NOT NULL,
  EMP_TYPE_DESC  VARCHAR(50) COLLATE "C",
  PRIMARY KEY (EMP_TYPE)
);

CREATE TABLE HXC08 (
  JOB_TITLE      VARCHAR(10) COLLATE "C"  NOT NULL,
  JOB_TITLE_DESC VARCHAR(50) COLLATE "C",
  PRIMARY KEY (JOB_TITLE)
);

CREATE TABLE HXC09 (
  BLOOD_TYPE     VARCHAR(10) COLLATE "C"  NOT NULL,
  BLOOD_TYPE_DESC VARCHAR(50) COLLATE "C",
  PRIMARY KEY (BLOOD_TYPE)
);

CREATE TABLE HXC10 (
  SEX_TYPE       VARCHAR(10) COLLATE "C"  NOT NULL,
  SEX_TYPE_DESC  VARCHAR(50) COLLATE "C",
  PRIMARY KEY (SEX_TYPE)
);

-- Postal codes. ZIP_DESC is the place name an address begins with, city or county
-- first ("臺北市中正區"); addresses are matched on it with LIKE, so it is unique.
-- A code may serve several places (新竹市, 嘉義市).
CREATE TABLE HXC11 (
  ZIP_CODE       VARCHAR(10) COLLATE "C"  NOT NULL,
  ZIP_DESC       VARCHAR(50) COLLATE "C"  NOT NULL,
  PRIMARY KEY (ZIP_DESC)
);

-- Purposes of looking at an employee's personal data, chosen when a masked field is revealed.
CREATE TABLE HXC12 (
  PURPOSE_CODE   VARCHAR(10) COLLATE "C"  NOT NULL,
  PURPOSE_DESC   VARCHAR(50) COLLATE "C",
  PRIMARY KEY (PURPOSE_CODE)
);

-- Employee master. EMP_NO is the two-character branch code and a four-digit serial.
-- STATUS_CODE: "1" on the books, "2" not on the books, "3" unpaid leave.
-- OFF_TYPE: kind of leaving, kept by the personnel programs.
CREATE TABLE HXM01 (
  BRANCH         VARCHAR(2) COLLATE "C"   NOT NULL,
  EMP_NO         VARCHAR(10) COLLATE "C"  NOT NULL,
  NAME_CHI       VARCHAR(50) COLLATE "C",
  NAME_ENG       VARCHAR(50) COLLATE "C",
  ID_NO          VARCHAR(30) COLLATE "C",
  BIRTH_DATE     VARCHAR(8) COLLATE "C",
  SEX_TYPE       VARCHAR(10) COLLATE "C",
  MARR_TYPE      VARCHAR(10) COLLATE "C",
  BLOOD_TYPE     VARCHAR(10) COLLATE "C",
  ARRI_DATE      VARCHAR(8) COLLATE "C",
  JOB_TITLE      VARCHAR(10) COLLATE "C",
  EMP_TYPE       VARCHAR(10) COLLATE "C",
  OFF_DATE       VARCHAR(8) COLLATE "C",
  OFF_TYPE       VARCHAR(10) COLLATE "C",
  CONT_ST        VARCHAR(8) COLLATE "C",
  CONT_END       VARCHAR(8) COLLATE "C",
  STATUS_CODE    VARCHAR(1) COLLATE "C",
  TRANS_ACNT_NO  VARCHAR(50) COLLATE "C",
  EMP_CARD_NO    VARCHAR(10) COLLATE "C",
  NATI_CODE      VARCHAR(10) COLLATE "C",
  EDUC_GRADE     VARCHAR(10) COLLATE "C",
  EDUC_DESC      VARCHAR(250) COLLATE "C",
  ADDR_DOMI      VARCHAR(255) COLLATE "C",
  ZIP_CODE_DOMI  VARCHAR(10) COLLATE "C",
  ADDR_CONT      VARCHAR(255) COLLATE "C",
  ZIP_CODE_CONT  VARCHAR(10) COLLATE "C",
  TEL_CONT       VARCHAR(30) COLLATE "C",
  TEL_CONT_1     VARCHAR(30) COLLATE "C",
  MOBILE_PHONE   VARCHAR(30) COLLATE "C",
  EMAIL          VARCHAR(200) COLLATE "C",
  REMK           VARCHAR(70) COLLATE "C",
  REMK_1         VARCHAR(99) COLLATE "C",
  EMER_NAME_CHI  VARCHAR(50) COLLATE "C",
  EMER_RELA      VARCHAR(20) COLLATE "C",
  EMER_TEL_O     VARCHAR(30) COLLATE "C",
  EMER_TEL_H     VARCHAR(30) COLLATE "C",
  EMER_CELL      VARCHAR(30) COLLATE "C",
  PIC_PATH       TEXT COLLATE "C",
  LAB_IN_DATE    VARCHAR(8) COLLATE "C",
  LAB_OUT_DATE   VARCHAR(8) COLLATE "C",
  ENTRY_ID       VARCHAR(20) COLLATE "C",
  ENTRY_DATE     VARCHAR(8) COLLATE "C",
  ENTRY_TIME     VARCHAR(6) COLLATE "C",
  MODIFY_ID      VARCHAR(20) COLLATE "C",
  MODIFY_DATE    VARCHAR(8) COLLATE "C",
  MODIFY_TIME    VARCHAR(6) COLLATE "C",
  PRIMARY KEY (BRANCH, EMP_NO)
);

-- The duplicate check on the identity number runs over every branch.
CREATE INDEX IX_HXM01_ID_NO ON HXM01 (ID_NO);

-- Numbering a new employee: the highest number of each length class of a branch, each one
-- step down this index. The expression is the one the numbering query compares.
CREATE INDEX IX_HXM01_NUMBERING ON HXM01 (BRANCH, (CASE WHEN EMP_NO LIKE '__________%' THEN 10 WHEN EMP_NO LIKE '_________%' THEN 9 WHEN EMP_NO LIKE '________%' THEN 8 WHEN EMP_NO LIKE '_______%' THEN 7 ELSE 6 END), EMP_NO);

-- Leave records. Their existence blocks deleting the employee (counted by branch and
-- employee number). Key columns after EMP_NO default to '' so a record can be keyed
-- by its employee alone.
CREATE TABLE HXT01 (
  BRANCH         VARCHAR(2) COLLATE "C"   NOT NULL,
  EMP_NO         VARCHAR(10) COLLATE "C"  NOT NULL,
  LEAVE_DATE     VARCHAR(8) COLLATE "C"   DEFAULT '' NOT NULL,
  TIME_ST        VARCHAR(6) COLLATE "C"   DEFAULT '' NOT NULL,
  TIME_END       VARCHAR(6) COLLATE "C",
  LEAVE_TYPE     VARCHAR(10) COLLATE "C",
  LEAVE_HOURS    DECIMAL(5,1),
  REMK           VARCHAR(70) COLLATE "C",
  ENTRY_ID       VARCHAR(20) COLLATE "C",
  ENTRY_DATE     VARCHAR(8) COLLATE "C",
  ENTRY_TIME     VARCHAR(6) COLLATE "C",
  PRIMARY KEY (BRANCH, EMP_NO, LEAVE_DATE, TIME_ST)
);

-- Personnel changes. Counted by employee number alone: the branch column names the
-- branch that recorded the change, which may differ from the employee's own.
CREATE TABLE HXT02 (
  BRANCH         VARCHAR(2) COLLATE "C"   NOT NULL,
  EMP_NO         VARCHAR(10) COLLATE "C"  NOT NULL,
  CHG_DATE       VARCHAR(8) COLLATE "C"   DEFAULT '' NOT NULL,
  CHG_TYPE       VARCHAR(10) COLLATE "C"  DEFAULT '' NOT NULL,
  JOB_TITLE_OLD  VARCHAR(10) COLLATE "C",
  JOB_TITLE_NEW  VARCHAR(10) COLLATE "C",
  REMK           VARCHAR(70) COLLATE "C",
  ENTRY_ID       VARCHAR(20) COLLATE "C",
  ENTRY_DATE     VARCHAR(8) COLLATE "C",
  ENTRY_TIME     VARCHAR(6) COLLATE "C",
  PRIMARY KEY (BRANCH, EMP_NO, CHG_DATE, CHG_TYPE)
);

CREATE INDEX IX_HXT02_EMP_NO ON HXT02 (EMP_NO);

-- Monthly salary records (SAL_YM "YYYYMM"), counted by branch and employee number.
CREATE TABLE HXT03 (
  BRANCH         VARCHAR(2) COLLATE "C"   NOT NULL,
  EMP_NO         VARCHAR(10) COLLATE "C"  NOT NULL,
  SAL_YM         VARCHAR(6) COLLATE "C"   DEFAULT '' NOT NULL,
  BASE_SAL       DECIMAL(10,0),
  ALLOWANCE      DECIMAL(10,0),
  DEDUCTION      DECIMAL(10,0),
  NET_PAY        DECIMAL(10,0),
  ENTRY_ID       VARCHAR(20) COLLATE "C",
  ENTRY_DATE     VARCHAR(8) COLLATE "C",
  ENTRY_TIME     VARCHAR(6) COLLATE "C",
  PRIMARY KEY (BRANCH, EMP_NO, SAL_YM)
);

-- Nonces of the requests the application server accepted, until their time window ends
-- (SEEN_AT: Unix seconds). Shared by every server on this database, so that a request
-- accepted by one is refused as a replay by all.
CREATE TABLE HX_NONCE (
  NONCE          VARCHAR(32) COLLATE "C"  NOT NULL,
  SEEN_AT        DECIMAL(19,0)            NOT NULL,
  PRIMARY KEY (NONCE)
);

CREATE INDEX IX_HX_NONCE_SEEN_AT ON HX_NONCE (SEEN_AT);

-- The schema's version, one row. hx40210-admin upgrade (and the application server's
-- first start) bring an older database to the version its release was built for; a
-- database of the previous release has no such table and counts as version 1.
CREATE TABLE HX_SCHEMA_VERSION (
  VERSION        DECIMAL(10,0)            NOT NULL,
  PRIMARY KEY (VERSION)
);

INSERT INTO HX_SCHEMA_VERSION (VERSION) VALUES (3);

-- The access log: one row per employee whose record a user was shown, printed, exported or
-- revealed (ACTION "shown", "printed", "exported", "revealed"). AT is the database's time in
-- UTC, "YYYY-MM-DD HH:MM:SS.fff"; DB_USER the login that was signed in. Users cannot write
-- it: the programs call hx_log_access(), which runs as hx_audit, a role no login holds.
CREATE TABLE HX_ACCESS (
  ACCESS_ID      BIGSERIAL                NOT NULL,
  AT             VARCHAR(23) COLLATE "C"  NOT NULL,
  DB_USER        VARCHAR(128) COLLATE "C",
  USER_ID        VARCHAR(20) COLLATE "C",
  PROGRAM        VARCHAR(20) COLLATE "C",
  ACTION         VARCHAR(10) COLLATE "C"  NOT NULL,
  BRANCH         VARCHAR(2) COLLATE "C",
  EMP_NO         VARCHAR(10) COLLATE "C"  NOT NULL,
  PURPOSE        VARCHAR(10) COLLATE "C",
  PRIMARY KEY (ACCESS_ID)
);

CREATE INDEX IX_HX_ACCESS_AT ON HX_ACCESS (AT);
CREATE INDEX IX_HX_ACCESS_EMP_NO ON HX_ACCESS (EMP_NO);

-- One access row per employee of the array (user, program, action, branch, the employees'
-- stored numbers, purpose), all in one statement; the signed-in login is recorded as
-- DB_USER, whatever the caller says. Returns the rows written.
CREATE FUNCTION hx_log_access(varchar, varchar, varchar, varchar, varchar[], varchar)
  RETURNS integer LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  p_user_id ALIAS FOR $1;
  p_program ALIAS FOR $2;
  p_action ALIAS FOR $3;
  p_branch ALIAS FOR $4;
  p_emp_nos ALIAS FOR $5;
  p_purpose ALIAS FOR $6;
  n integer;
BEGIN
  IF p_action NOT IN ('shown', 'printed', 'exported', 'revealed') THEN
    RAISE EXCEPTION 'unknown access %', p_action USING ERRCODE = '22023';
  END IF;
  INSERT INTO HX_ACCESS (AT, DB_USER, USER_ID, PROGRAM, ACTION, BRANCH, EMP_NO, PURPOSE)
    SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'),
           session_user, p_user_id, p_program, p_action, p_branch, e, NULLIF(p_purpose, '')
    FROM unnest(p_emp_nos) AS e;
  GET DIAGNOSTICS n = ROW_COUNT;
  RETURN n;
END
$$;

-- The program writes SQL Server's text concatenation, 'a' + 'b'. This operator makes it
-- PostgreSQL's as well, NULL on either side giving NULL as there, so statements are sent
-- unchanged; + between numbers keeps its own operators and stays addition.
CREATE FUNCTION hx_text_concat(text, text) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $1 || $2';
CREATE OPERATOR + (LEFTARG = text, RIGHTARG = text, FUNCTION = hx_text_concat);

-- Grants, to the group roles of roles.postgresql.sql (load that first), each only what its
-- programs use. PUBLIC gets nothing: a login in none of the roles cannot even connect.
-- Running this again changes nothing.
DO $$
BEGIN
  EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO hx_reader, hx_clerk, hx_admin, hx_server',
                 current_database());
END
$$;
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO hx_reader, hx_clerk, hx_admin, hx_server, hx_audit;
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC;
REVOKE ALL ON FUNCTION hx_text_concat(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION hx_text_concat(text, text) TO hx_reader;

-- The access log belongs to hx_audit's function: the loader holds hx_audit, and hx_audit
-- the schema's CREATE that an owner needs, only while the function is handed over. Whoever
-- reads employees logs what they look at; only administrators read the log.
DO $$
BEGIN
  EXECUTE format('GRANT hx_audit TO %I', current_user);
  GRANT CREATE ON SCHEMA public TO hx_audit;
  ALTER FUNCTION hx_log_access(varchar, varchar, varchar, varchar, varchar[], varchar)
    OWNER TO hx_audit;
  REVOKE CREATE ON SCHEMA public FROM hx_audit;
  REVOKE ALL ON FUNCTION hx_log_access(varchar, varchar, varchar, varchar, varchar[], varchar)
    FROM PUBLIC;
  GRANT EXECUTE ON FUNCTION hx_log_access(varchar, varchar, varchar, varchar, varchar[], varchar)
    TO hx_reader;
  -- The loader owns the tables, and may run the programs as itself.
  EXECUTE format('GRANT EXECUTE ON FUNCTION hx_log_access(varchar, varchar, varchar, varchar, '
                 'varchar[], varchar) TO %I', current_user);
  EXECUTE format('REVOKE hx_audit FROM %I', current_user);
END
$$;
GRANT INSERT ON HX_ACCESS TO hx_audit;
GRANT SELECT ON HX_ACCESS TO hx_admin;

-- Read by the programs: the start-up (HXM00, PMT06, PMC01, PMT03, PMT01; FNC01 in remote
-- mode), the function permissions (PMT04, PMT05), the code lists and postal codes, the
-- employees, and the schema's version. hx_clerk, hx_admin and hx_server have it through hx_reader.
GRANT SELECT ON HXM00, FNC01, PMC01, PMT01, PMT03, PMT04, PMT05, PMT06,
  HXC01, HXC03, HXC04, HXC06, HXC08, HXC09, HXC10, HXC11, HXC12, HXM01, HX_SCHEMA_VERSION TO hx_reader;

-- Clerks keep the employee record. Of the leave, personnel-change and salary records they
-- see only whether an employee has any: the delete guards count them by these columns.
GRANT INSERT, UPDATE, DELETE ON HXM01 TO hx_clerk;
GRANT SELECT (BRANCH, EMP_NO) ON HXT01, HXT02, HXT03 TO hx_clerk;

-- Site administrators keep the code tables, branches, programs, users, groups, grants and
-- the accounts' mapping.
GRANT INSERT, UPDATE, DELETE ON HXM00, FNC01, PMC01, PMT01, PMT03, PMT04, PMT05, PMT06,
  HXC01, HXC03, HXC04, HXC06, HXC08, HXC09, HXC10, HXC11, HXC12 TO hx_admin;

-- The application server runs what the clients send it: the clerks' statements and the
-- code-table editor's changes; and it keeps the nonces of the requests it accepted.
GRANT INSERT, UPDATE, DELETE ON HXC01, HXC03, HXC06, HXC08, HXC09, HXC10 TO hx_server;
GRANT SELECT, INSERT, DELETE ON HX_NONCE TO hx_server;

-- Personnel actions (人事異動, program HX30210), schema version 3. Each action is one HXT02
-- row: CHG_SEQ orders an employee's actions; a future-dated one waits with APPLIED '0' and
-- is applied on its date (APPLIED_DATE); the *_OLD and *_NEW pairs are what it changed in
-- HXM01, so that a cancel restores exactly. END_DATE: the expected end of unpaid leave.
-- Rows recorded before these columns count as applied. HXM01.CHG_SEQ counts the actions
-- recorded or cancelled for the employee: each compares it as read, so that two clerks
-- acting on one employee at once never both succeed.
ALTER TABLE HXT02 ADD COLUMN CHG_SEQ       DECIMAL(10,0);
ALTER TABLE HXT02 ADD COLUMN APPLIED       VARCHAR(1) COLLATE "C" DEFAULT '1' NOT NULL;
ALTER TABLE HXT02 ADD COLUMN APPLIED_DATE  VARCHAR(8) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN END_DATE      VARCHAR(8) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN STATUS_OLD    VARCHAR(1) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN STATUS_NEW    VARCHAR(1) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN OFF_DATE_OLD  VARCHAR(8) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN OFF_DATE_NEW  VARCHAR(8) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN OFF_TYPE_OLD  VARCHAR(10) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN OFF_TYPE_NEW  VARCHAR(10) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN EMP_TYPE_OLD  VARCHAR(10) COLLATE "C";
ALTER TABLE HXT02 ADD COLUMN EMP_TYPE_NEW  VARCHAR(10) COLLATE "C";
ALTER TABLE HXM01 ADD COLUMN CHG_SEQ       DECIMAL(10,0) DEFAULT 0 NOT NULL;

CREATE INDEX IX_HXT02_APPLIED ON HXT02 (APPLIED, CHG_DATE);

-- Reasons of leaving, the codes of HXM01.OFF_TYPE.
CREATE TABLE HXC13 (
  OFF_TYPE       VARCHAR(10) COLLATE "C"  NOT NULL,
  OFF_TYPE_DESC  VARCHAR(50) COLLATE "C",
  PRIMARY KEY (OFF_TYPE)
);

-- Clerks record the personnel actions; everyone reads the reasons of leaving, and the site
-- administrators keep them.
GRANT SELECT, INSERT, UPDATE, DELETE ON HXT02 TO hx_clerk;
GRANT SELECT ON HXC13 TO hx_reader;
GRANT INSERT, UPDATE, DELETE ON HXC13 TO hx_admin;

-- BEGIN field history (generated by scripts/history-triggers.py; edit that, not this)

-- Field history: one row per column an INSERT, UPDATE or DELETE on an audited table set,
-- changed or removed (a NULL column of an inserted or deleted row has none), written by the
-- triggers below in the statement's own transaction, whoever sends it. ROW_KEY is the row's
-- key columns joined by "|" (the new key of an UPDATE; a changed key shows as the change of
-- its columns). CHANGE_ID groups the rows of one statement on one table. DB_USER is the
-- role the statement ran as (the login, or the role a SET ROLE chose), PROGRAM the session's
-- application_name, CHANGED_AT the database's time, UTC.
--
-- The history belongs to hx_history, a role nobody logs in as or is a member of (see
-- roles.postgresql.sql): the trigger functions run as it (SECURITY DEFINER), users may
-- only read, and clerks only the rows of their own branches' employees and of the code
-- tables. HX_HISTORY_HEAD holds the last row's hash: every writer locks it, so the chain
-- stays one line under concurrent transactions (a REPEATABLE READ transaction that
-- meets another's change fails with a serialization error instead).
-- ROW_HASH is the lower-case hex SHA-256 of the UTF-8 bytes of PREV_HASH, HIST_ID, CHANGE_ID,
-- TABLE_NAME, ROW_KEY, COLUMN_NAME, OLD_VALUE, NEW_VALUE, OP, DB_USER, DESKTOP_ACCOUNT,
-- PROGRAM and CHANGED_AT, in this order, each written as "-" when NULL and otherwise as its
-- length in UTF-8 bytes, ":" and the text (numbers in decimal), with nothing between them.
-- PREV_HASH is the ROW_HASH of the row before it in HIST_ID order (NULL for the first).
-- A row changed, removed or slipped in around the triggers no longer matches its own
-- hash or the next row's PREV_HASH.

CREATE TABLE HX_HISTORY (
  HIST_ID         BIGSERIAL                NOT NULL,
  CHANGE_ID       BIGINT                   NOT NULL,
  TABLE_NAME      VARCHAR(20) COLLATE "C"  NOT NULL,
  ROW_KEY         VARCHAR(200) COLLATE "C" NOT NULL,
  COLUMN_NAME     VARCHAR(30) COLLATE "C"  NOT NULL,
  OLD_VALUE       TEXT COLLATE "C",
  NEW_VALUE       TEXT COLLATE "C",
  OP              VARCHAR(1) COLLATE "C"   NOT NULL,
  DB_USER         VARCHAR(128) COLLATE "C",
  DESKTOP_ACCOUNT VARCHAR(128) COLLATE "C",
  PROGRAM         VARCHAR(128) COLLATE "C",
  CHANGED_AT      VARCHAR(23) COLLATE "C"  NOT NULL,
  PREV_HASH       VARCHAR(64) COLLATE "C",
  ROW_HASH        VARCHAR(64) COLLATE "C",
  PRIMARY KEY (HIST_ID)
);

CREATE INDEX IX_HX_HISTORY_ROW_KEY ON HX_HISTORY (TABLE_NAME, ROW_KEY);

-- The end of the chain, one row, and the change ID of the statement being recorded.
CREATE TABLE HX_HISTORY_HEAD (
  LAST_HASH       VARCHAR(64) COLLATE "C",
  CHANGE_ID       BIGINT                   NOT NULL
);

INSERT INTO HX_HISTORY_HEAD (LAST_HASH, CHANGE_ID) VALUES (NULL, 0);

-- One field of the hashed text.
CREATE FUNCTION hx_history_field(v text) RETURNS text
  LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$SELECT CASE WHEN v IS NULL THEN '-' ELSE octet_length(convert_to(v, 'UTF8')) || ':' || v END$$;

CREATE FUNCTION hx_history_hash(prev text, hist_id bigint, change_id bigint, table_name text,
                                row_key text, column_name text, old_value text,
                                new_value text, op text, db_user text,
                                desktop_account text, program text, changed_at text)
  RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$SELECT encode(sha256(convert_to(
    hx_history_field(prev) || hx_history_field(hist_id::text) ||
    hx_history_field(change_id::text) || hx_history_field(table_name) ||
    hx_history_field(row_key) || hx_history_field(column_name) ||
    hx_history_field(old_value) || hx_history_field(new_value) || hx_history_field(op) ||
    hx_history_field(db_user) || hx_history_field(desktop_account) ||
    hx_history_field(program) || hx_history_field(changed_at), 'UTF8')), 'hex')$$;

-- The branches of the suite users the reader's login is mapped to. A function, so that the
-- policy below does not tie PMT06 and PMC01 to the history.
CREATE FUNCTION hx_history_branches() RETURNS SETOF text
  LANGUAGE sql STABLE
  AS $$SELECT u.BRANCH FROM PMT06 m JOIN PMC01 u ON u.USER_ID = m.USER_ID WHERE m.LOGIN_NAME = current_user$$;

-- Before each statement on an audited table: the statement's change ID. Locks the head
-- until the transaction ends.
CREATE FUNCTION hx_history_statement() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public
  AS $$
BEGIN
  UPDATE HX_HISTORY_HEAD SET CHANGE_ID = CHANGE_ID + 1;
  RETURN NULL;
END
$$;

-- After each row: one history row per column it set, changed or removed. The arguments
-- are the table's key columns.
CREATE FUNCTION hx_history_row() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public
  AS $$
DECLARE
  -- Inside this function current_user is hx_history; the statement's own role is the
  -- session's, or the one SET ROLE chose.
  actor text := CASE WHEN current_setting('role') = 'none' THEN session_user::text
                     ELSE current_setting('role') END;
  program text := NULLIF(current_setting('application_name'), '');
  at text := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS');
  op text := left(TG_OP, 1);
  o jsonb;
  n jsonb;
  row_key text;
  change bigint;
  prev text;
  col text;
  ov text;
  nv text;
  id bigint;
  h text;
BEGIN
  IF TG_OP <> 'INSERT' THEN o := to_jsonb(OLD); END IF;
  IF TG_OP <> 'DELETE' THEN n := to_jsonb(NEW); END IF;
  SELECT string_agg(COALESCE(n, o) ->> k, '|' ORDER BY i) INTO row_key
    FROM unnest(TG_ARGV) WITH ORDINALITY AS a(k, i);
  SELECT LAST_HASH, CHANGE_ID INTO prev, change FROM HX_HISTORY_HEAD FOR UPDATE;
  FOR col IN SELECT attname FROM pg_attribute
             WHERE attrelid = TG_RELID AND attnum > 0 AND NOT attisdropped ORDER BY attnum LOOP
    ov := o ->> col;
    nv := n ->> col;
    CONTINUE WHEN ov IS NOT DISTINCT FROM nv;
    id := nextval('hx_history_hist_id_seq');
    h := hx_history_hash(prev, id, change, upper(TG_TABLE_NAME), row_key, upper(col), ov, nv, op,
                         actor, NULL, program, at);
    INSERT INTO HX_HISTORY (HIST_ID, CHANGE_ID, TABLE_NAME, ROW_KEY, COLUMN_NAME, OLD_VALUE,
                            NEW_VALUE, OP, DB_USER, DESKTOP_ACCOUNT, PROGRAM, CHANGED_AT,
                            PREV_HASH, ROW_HASH)
      VALUES (id, change, upper(TG_TABLE_NAME), row_key, upper(col), ov, nv, op, actor, NULL,
              program, at, prev, h);
    prev := h;
  END LOOP;
  UPDATE HX_HISTORY_HEAD SET LAST_HASH = prev;
  RETURN NULL;
END
$$;

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON PMC01
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON PMC01
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('user_id');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON PMT01
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON PMT01
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('group_id', 'prog_id');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON PMT03
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON PMT03
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('group_id', 'user_id');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON PMT04
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON PMT04
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('gp_id', 'user_id');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON PMT05
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON PMT05
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('gp_id', 'prog_id');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON PMT06
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON PMT06
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('login_name', 'user_id');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXC01
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXC01
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('nati_code');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXC03
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXC03
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('marr_type');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXC04
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXC04
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('educ_grade');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXC06
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXC06
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('emp_type');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXC08
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXC08
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('job_title');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXC09
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXC09
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('blood_type');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXC10
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXC10
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('sex_type');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXC11
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXC11
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('zip_desc');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXM01
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXM01
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('branch', 'emp_no');

CREATE TRIGGER hx_history_statement BEFORE INSERT OR UPDATE OR DELETE ON HXT02
  FOR EACH STATEMENT EXECUTE FUNCTION hx_history_statement();
CREATE TRIGGER hx_history_row AFTER INSERT OR UPDATE OR DELETE ON HXT02
  FOR EACH ROW EXECUTE FUNCTION hx_history_row('branch', 'emp_no', 'chg_date', 'chg_type');

-- Handed to hx_history. The loader is its member only while it does so and sets the
-- rights (PostgreSQL asks that of whoever gives a role an object), and hx_history keeps no
-- right to create objects.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = current_user AND rolsuper) THEN
    EXECUTE format('GRANT hx_history TO %I', current_user);
  END IF;
END
$$;
GRANT USAGE, CREATE ON SCHEMA public TO hx_history;
ALTER TABLE HX_HISTORY OWNER TO hx_history;
ALTER TABLE HX_HISTORY_HEAD OWNER TO hx_history;
ALTER FUNCTION hx_history_field(text) OWNER TO hx_history;
ALTER FUNCTION hx_history_hash(text, bigint, bigint, text, text, text, text, text, text, text,
  text, text, text) OWNER TO hx_history;
ALTER FUNCTION hx_history_branches() OWNER TO hx_history;
ALTER FUNCTION hx_history_statement() OWNER TO hx_history;
ALTER FUNCTION hx_history_row() OWNER TO hx_history;
REVOKE CREATE ON SCHEMA public FROM hx_history;
REVOKE ALL ON HX_HISTORY, HX_HISTORY_HEAD FROM PUBLIC;
REVOKE ALL ON FUNCTION hx_history_field(text) FROM PUBLIC;
REVOKE ALL ON FUNCTION hx_history_hash(text, bigint, bigint, text, text, text, text, text,
  text, text, text, text, text) FROM PUBLIC;
REVOKE ALL ON FUNCTION hx_history_branches() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION hx_history_branches() TO hx_reader;
REVOKE ALL ON FUNCTION hx_history_statement() FROM PUBLIC;
REVOKE ALL ON FUNCTION hx_history_row() FROM PUBLIC;

-- Read only, and by branch: administrators see every row; everyone else the rows of the
-- code tables and of the employees (and their personnel changes) of the branches of the
-- suite users their login is mapped to.
GRANT SELECT ON HX_HISTORY TO hx_reader;
ALTER TABLE HX_HISTORY ENABLE ROW LEVEL SECURITY;
CREATE POLICY hx_history_admin ON HX_HISTORY FOR SELECT TO hx_admin USING (true);
CREATE POLICY hx_history_branch ON HX_HISTORY FOR SELECT TO hx_reader
  USING (TABLE_NAME LIKE 'HXC%'
         OR (TABLE_NAME IN ('HXM01', 'HXT02')
             AND split_part(ROW_KEY, '|', 1) IN (SELECT hx_history_branches())));

DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = current_user AND rolsuper) THEN
    EXECUTE format('REVOKE hx_history FROM %I', current_user);
  END IF;
END
$$;

-- END field history
