-- HX40210 employee master data for Microsoft SQL Server (2012 or later): the tables,
-- columns and keys of schema.sqlite.sql. UNTESTED: no SQL Server runs where this project
-- is built; see README.md, "PostgreSQL and SQL Server".
-- Dates are 8-digit Gregorian texts "YYYYMMDD", times "HHMMSS"; codes are short texts.
-- The screens store an empty text, not NULL, for an empty date or an unselected code,
-- so code columns carry no foreign keys.
--
-- Create the database with a binary Traditional Chinese collation, e.g.
--   CREATE DATABASE hx COLLATE Chinese_Taiwan_Stroke_BIN2;
-- The program's statements splice texts as plain '…' literals (no N prefix), which SQL
-- Server reads in the database's code page: code page 950 (Big5) keeps their Chinese. A
-- binary collation compares exactly and case-sensitively and orders by code, as SQLite.
--
-- Texts a user types or that hold Chinese are NVARCHAR; codes, keys, dates and times are
-- VARCHAR. Widths are the longest input the screens accept, in characters; PIC_PATH holds
-- whatever path the file dialog returns.

-- Branches; also the connection test table of direct mode (it must hold a row).
CREATE TABLE HXM00 (
  BRANCH         VARCHAR(2)     NOT NULL,
  BRANCH_NAME    NVARCHAR(50),
  ZIP_CODE       VARCHAR(10),
  ADDR           NVARCHAR(255),
  TEL            NVARCHAR(30),
  PRIMARY KEY (BRANCH)
);

-- Catalogue of the suite's programs; the connection test table of remote mode.
CREATE TABLE FNC01 (
  PROG_ID        VARCHAR(20)    NOT NULL,
  PROG_NAME      NVARCHAR(50),
  SYS_ID         VARCHAR(10),
  PRIMARY KEY (PROG_ID)
);

-- Users. No PROG_ID here: the permission query names PROG_ID unqualified.
CREATE TABLE PMC01 (
  USER_ID        VARCHAR(20)    NOT NULL,
  USER_NAME      NVARCHAR(50),
  BRANCH         VARCHAR(2),
  EMAIL          NVARCHAR(200),
  PRIMARY KEY (USER_ID)
);

-- Group membership of users (program permission).
CREATE TABLE PMT03 (
  GROUP_ID       VARCHAR(20)    NOT NULL,
  USER_ID        VARCHAR(20)    NOT NULL,
  PRIMARY KEY (GROUP_ID, USER_ID)
);

-- Programs granted to a group. The only one of PMC01/PMT03/PMT01 with PROG_ID.
CREATE TABLE PMT01 (
  GROUP_ID       VARCHAR(20)    NOT NULL,
  PROG_ID        VARCHAR(20)    NOT NULL,
  PRIMARY KEY (GROUP_ID, PROG_ID)
);

-- Group membership of users (function permissions).
CREATE TABLE PMT04 (
  GP_ID          VARCHAR(20)    NOT NULL,
  USER_ID        VARCHAR(20)    NOT NULL,
  PRIMARY KEY (GP_ID, USER_ID)
);

-- Function permission flags of a group for a program, one "Y"/"N" per function.
CREATE TABLE PMT05 (
  GP_ID          VARCHAR(20)    NOT NULL,
  PROG_ID        VARCHAR(20)    NOT NULL,
  AUTHORITY      VARCHAR(20),
  PRIMARY KEY (GP_ID, PROG_ID)
);

-- Site accounts and the suite users they may start the programs as: the database login on
-- PostgreSQL and SQL Server, the desktop account on SQLite. An account may map to several
-- users (a clerk's ID and an administrator's); the user ID on the command line must be one
-- of the signed-in account's.
CREATE TABLE PMT06 (
  LOGIN_NAME     NVARCHAR(128)  NOT NULL,
  USER_ID        VARCHAR(20)    NOT NULL,
  PRIMARY KEY (LOGIN_NAME, USER_ID)
);

-- Code tables of the drop-down lists.
CREATE TABLE HXC01 (
  NATI_CODE      VARCHAR(10)    NOT NULL,
  NATI_DESC      NVARCHAR(50),
  PRIMARY KEY (NATI_CODE)
);

CREATE TABLE HXC03 (
  MARR_TYPE      VARCHAR(10)    NOT NULL,
  MARR_TYPE_DESC NVARCHAR(50),
  PRIMARY KEY (MARR_TYPE)
);

CREATE TABLE HXC04 (
  EDUC_GRADE     VARCHAR(10)    NOT NULL,
  EDUC_GRADE_DESC NVARCHAR(50),
  PRIMARY KEY (EDUC_GRADE)
);

CREATE TABLE HXC06 (
  EMP_TYPE       VARCHAR(10)    NOT NULL,
  EMP_TYPE_DESC  NVARCHAR(50),
  PRIMARY KEY (EMP_TYPE)
);

CREATE TABLE HXC08 (
  JOB_TITLE      VARCHAR(10)    NOT NULL,
  JOB_TITLE_DESC NVARCHAR(50),
  PRIMARY KEY (JOB_TITLE)
);

CREATE TABLE HXC09 (
  BLOOD_TYPE     VARCHAR(10)    NOT NULL,
  BLOOD_TYPE_DESC NVARCHAR(50),
  PRIMARY KEY (BLOOD_TYPE)
);

CREATE TABLE HXC10 (
  SEX_TYPE       VARCHAR(10)    NOT NULL,
  SEX_TYPE_DESC  NVARCHAR(50),
  PRIMARY KEY (SEX_TYPE)
);

-- Postal codes. ZIP_DESC is the place name an address begins with, city or county
-- first ("臺北市中正區"); addresses are matched on it with LIKE, so it is unique.
-- A code may serve several places (新竹市, 嘉義市).
CREATE TABLE HXC11 (
  ZIP_CODE       VARCHAR(10)    NOT NULL,
  ZIP_DESC       NVARCHAR(50)   NOT NULL,
  PRIMARY KEY (ZIP_DESC)
);

-- Employee master. EMP_NO is the two-character branch code and a four-digit serial.
-- STATUS_CODE: "1" on the books, "2" not on the books, "3" unpaid leave.
-- OFF_TYPE: kind of leaving, kept by the personnel programs.
CREATE TABLE HXM01 (
  BRANCH         VARCHAR(2)     NOT NULL,
  EMP_NO         VARCHAR(10)    NOT NULL,
  NAME_CHI       NVARCHAR(50),
  NAME_ENG       NVARCHAR(50),
  ID_NO          VARCHAR(30),
  BIRTH_DATE     VARCHAR(8),
  SEX_TYPE       VARCHAR(10),
  MARR_TYPE      VARCHAR(10),
  BLOOD_TYPE     VARCHAR(10),
  ARRI_DATE      VARCHAR(8),
  JOB_TITLE      VARCHAR(10),
  EMP_TYPE       VARCHAR(10),
  OFF_DATE       VARCHAR(8),
  OFF_TYPE       VARCHAR(10),
  CONT_ST        VARCHAR(8),
  CONT_END       VARCHAR(8),
  STATUS_CODE    VARCHAR(1),
  TRANS_ACNT_NO  VARCHAR(50),
  EMP_CARD_NO    VARCHAR(10),
  NATI_CODE      VARCHAR(10),
  EDUC_GRADE     VARCHAR(10),
  EDUC_DESC      NVARCHAR(250),
  ADDR_DOMI      NVARCHAR(255),
  ZIP_CODE_DOMI  VARCHAR(10),
  ADDR_CONT      NVARCHAR(255),
  ZIP_CODE_CONT  VARCHAR(10),
  TEL_CONT       NVARCHAR(30),
  TEL_CONT_1     NVARCHAR(30),
  MOBILE_PHONE   NVARCHAR(30),
  EMAIL          NVARCHAR(200),
  REMK           NVARCHAR(70),
  REMK_1         NVARCHAR(99),
  EMER_NAME_CHI  NVARCHAR(50),
  EMER_RELA      NVARCHAR(20),
  EMER_TEL_O     NVARCHAR(30),
  EMER_TEL_H     NVARCHAR(30),
  EMER_CELL      NVARCHAR(30),
  PIC_PATH       NVARCHAR(MAX),
  LAB_IN_DATE    VARCHAR(8),
  LAB_OUT_DATE   VARCHAR(8),
  ENTRY_ID       VARCHAR(20),
  ENTRY_DATE     VARCHAR(8),
  ENTRY_TIME     VARCHAR(6),
  MODIFY_ID      VARCHAR(20),
  MODIFY_DATE    VARCHAR(8),
  MODIFY_TIME    VARCHAR(6),
  PRIMARY KEY (BRANCH, EMP_NO)
);

-- The duplicate check on the identity number runs over every branch.
CREATE INDEX IX_HXM01_ID_NO ON HXM01 (ID_NO);

-- Leave records. Their existence blocks deleting the employee (counted by branch and
-- employee number). Key columns after EMP_NO default to '' so a record can be keyed
-- by its employee alone.
CREATE TABLE HXT01 (
  BRANCH         VARCHAR(2)     NOT NULL,
  EMP_NO         VARCHAR(10)    NOT NULL,
  LEAVE_DATE     VARCHAR(8)     DEFAULT '' NOT NULL,
  TIME_ST        VARCHAR(6)     DEFAULT '' NOT NULL,
  TIME_END       VARCHAR(6),
  LEAVE_TYPE     VARCHAR(10),
  LEAVE_HOURS    DECIMAL(5,1),
  REMK           NVARCHAR(70),
  ENTRY_ID       VARCHAR(20),
  ENTRY_DATE     VARCHAR(8),
  ENTRY_TIME     VARCHAR(6),
  PRIMARY KEY (BRANCH, EMP_NO, LEAVE_DATE, TIME_ST)
);

-- Personnel changes. Counted by employee number alone: the branch column names the
-- branch that recorded the change, which may differ from the employee's own.
CREATE TABLE HXT02 (
  BRANCH         VARCHAR(2)     NOT NULL,
  EMP_NO         VARCHAR(10)    NOT NULL,
  CHG_DATE       VARCHAR(8)     DEFAULT '' NOT NULL,
  CHG_TYPE       VARCHAR(10)    DEFAULT '' NOT NULL,
  JOB_TITLE_OLD  VARCHAR(10),
  JOB_TITLE_NEW  VARCHAR(10),
  REMK           NVARCHAR(70),
  ENTRY_ID       VARCHAR(20),
  ENTRY_DATE     VARCHAR(8),
  ENTRY_TIME     VARCHAR(6),
  PRIMARY KEY (BRANCH, EMP_NO, CHG_DATE, CHG_TYPE)
);

CREATE INDEX IX_HXT02_EMP_NO ON HXT02 (EMP_NO);

-- Monthly salary records (SAL_YM "YYYYMM"), counted by branch and employee number.
CREATE TABLE HXT03 (
  BRANCH         VARCHAR(2)     NOT NULL,
  EMP_NO         VARCHAR(10)    NOT NULL,
  SAL_YM         VARCHAR(6)     DEFAULT '' NOT NULL,
  BASE_SAL       DECIMAL(10,0),
  ALLOWANCE      DECIMAL(10,0),
  DEDUCTION      DECIMAL(10,0),
  NET_PAY        DECIMAL(10,0),
  ENTRY_ID       VARCHAR(20),
  ENTRY_DATE     VARCHAR(8),
  ENTRY_TIME     VARCHAR(6),
  PRIMARY KEY (BRANCH, EMP_NO, SAL_YM)
);

-- Nonces of the requests the application server accepted, until their time window ends
-- (SEEN_AT: Unix seconds). Shared by every server on this database, so that a request
-- accepted by one is refused as a replay by all.
CREATE TABLE HX_NONCE (
  NONCE          VARCHAR(32)    NOT NULL,
  SEEN_AT        DECIMAL(19,0)  NOT NULL,
  PRIMARY KEY (NONCE)
);

CREATE INDEX IX_HX_NONCE_SEEN_AT ON HX_NONCE (SEEN_AT);
