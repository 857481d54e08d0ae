-- HX40210 employee master data: tables read and written by the maintenance and query
-- screens, for SQLite. Types and syntax are kept to what PostgreSQL and SQL Server
-- accept as well. Dates are 8-digit Gregorian texts "YYYYMMDD", times "HHMMSS"; codes
-- are short texts. The screens store an empty text, not NULL, for an empty date or an
-- unselected code, so code columns carry no foreign keys.
--
-- Column widths are the longest input the screens accept, in characters.

-- Branches; also the connection test table of direct mode (it must hold a row).
CREATE TABLE HXM00 (
  BRANCH        VARCHAR(2)   NOT NULL,
  BRANCH_NAME   VARCHAR(50),
  ZIP_CODE      VARCHAR(10),
  ADDR          VARCHAR(255),
  TEL           VARCHAR(30),
  PRIMARY KEY (BRANCH)
);

-- Catalogue of the suite's programs; the connection test table of remote mode.
CREATE TABLE FNC01 (
  PROG_ID       VARCHAR(20)  NOT NULL,
  PROG_NAME     VARCHAR(50),
  SYS_ID        VARCHAR(10),
  PRIMARY KEY (PROG_ID)
);

-- Users. No PROG_ID here: the permission query names PROG_ID unqualified.
CREATE TABLE PMC01 (
  USER_ID       VARCHAR(20)  NOT NULL,
  USER_NAME     VARCHAR(50),
  BRANCH        VARCHAR(2),
  EMAIL         VARCHAR(200),
  PRIMARY KEY (USER_ID)
);

-- Group membership of users (program permission).
CREATE TABLE PMT03 (
  GROUP_ID      VARCHAR(20)  NOT NULL,
  USER_ID       VARCHAR(20)  NOT NULL,
  PRIMARY KEY (GROUP_ID, USER_ID)
);

-- Programs granted to a group. The only one of PMC01/PMT03/PMT01 with PROG_ID.
CREATE TABLE PMT01 (
  GROUP_ID      VARCHAR(20)  NOT NULL,
  PROG_ID       VARCHAR(20)  NOT NULL,
  PRIMARY KEY (GROUP_ID, PROG_ID)
);

-- Group membership of users (function permissions).
CREATE TABLE PMT04 (
  GP_ID         VARCHAR(20)  NOT NULL,
  USER_ID       VARCHAR(20)  NOT NULL,
  PRIMARY KEY (GP_ID, USER_ID)
);

-- Function permission flags of a group for a program, one "Y"/"N" per function.
CREATE TABLE PMT05 (
  GP_ID         VARCHAR(20)  NOT NULL,
  PROG_ID       VARCHAR(20)  NOT NULL,
  AUTHORITY     VARCHAR(20),
  PRIMARY KEY (GP_ID, PROG_ID)
);

-- Code tables of the drop-down lists.
CREATE TABLE HXC01 (
  NATI_CODE        VARCHAR(10) NOT NULL,
  NATI_DESC        VARCHAR(50),
  PRIMARY KEY (NATI_CODE)
);

CREATE TABLE HXC03 (
  MARR_TYPE        VARCHAR(10) NOT NULL,
  MARR_TYPE_DESC   VARCHAR(50),
  PRIMARY KEY (MARR_TYPE)
);

CREATE TABLE HXC04 (
  EDUC_GRADE       VARCHAR(10) NOT NULL,
  EDUC_GRADE_DESC  VARCHAR(50),
  PRIMARY KEY (EDUC_GRADE)
);

CREATE TABLE HXC06 (
  EMP_TYPE         VARCHAR(10) NOT NULL,
  EMP_TYPE_DESC    VARCHAR(50),
  PRIMARY KEY (EMP_TYPE)
);

CREATE TABLE HXC08 (
  JOB_TITLE        VARCHAR(10) NOT NULL,
  JOB_TITLE_DESC   VARCHAR(50),
  PRIMARY KEY (JOB_TITLE)
);

CREATE TABLE HXC09 (
  BLOOD_TYPE       VARCHAR(10) NOT NULL,
  BLOOD_TYPE_DESC  VARCHAR(50),
  PRIMARY KEY (BLOOD_TYPE)
);

CREATE TABLE HXC10 (
  SEX_TYPE         VARCHAR(10) NOT NULL,
  SEX_TYPE_DESC    VARCHAR(50),
  PRIMARY KEY (SEX_TYPE)
);

-- Postal codes. ZIP_DESC is the place name an address begins with, city or county
-- first ("臺北市中正區"); addresses are matched on it with LIKE, so it is unique.
-- A code may serve several places (新竹市, 嘉義市).
CREATE TABLE HXC11 (
  ZIP_CODE      VARCHAR(10)  NOT NULL,
  ZIP_DESC      VARCHAR(50)  NOT NULL,
  PRIMARY KEY (ZIP_DESC)
);

-- Employee master. EMP_NO is the two-character branch code and a four-digit serial.
-- STATUS_CODE: "1" on the books, "2" not on the books, "3" unpaid leave.
-- OFF_TYPE: kind of leaving, kept by the personnel programs.
CREATE TABLE HXM01 (
  BRANCH         VARCHAR(2)   NOT NULL,
  EMP_NO         VARCHAR(10)  NOT NULL,
  NAME_CHI       VARCHAR(50),
  NAME_ENG       VARCHAR(50),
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
  EDUC_DESC      VARCHAR(250),
  ADDR_DOMI      VARCHAR(255),
  ZIP_CODE_DOMI  VARCHAR(10),
  ADDR_CONT      VARCHAR(255),
  ZIP_CODE_CONT  VARCHAR(10),
  TEL_CONT       VARCHAR(30),
  TEL_CONT_1     VARCHAR(30),
  MOBILE_PHONE   VARCHAR(30),
  EMAIL          VARCHAR(200),
  REMK           VARCHAR(70),
  REMK_1         VARCHAR(99),
  EMER_NAME_CHI  VARCHAR(50),
  EMER_RELA      VARCHAR(20),
  EMER_TEL_O     VARCHAR(30),
  EMER_TEL_H     VARCHAR(30),
  EMER_CELL      VARCHAR(30),
  PIC_PATH       VARCHAR(260),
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
  BRANCH        VARCHAR(2)   NOT NULL,
  EMP_NO        VARCHAR(10)  NOT NULL,
  LEAVE_DATE    VARCHAR(8)   DEFAULT '' NOT NULL,
  TIME_ST       VARCHAR(6)   DEFAULT '' NOT NULL,
  TIME_END      VARCHAR(6),
  LEAVE_TYPE    VARCHAR(10),
  LEAVE_HOURS   DECIMAL(5,1),
  REMK          VARCHAR(70),
  ENTRY_ID      VARCHAR(20),
  ENTRY_DATE    VARCHAR(8),
  ENTRY_TIME    VARCHAR(6),
  PRIMARY KEY (BRANCH, EMP_NO, LEAVE_DATE, TIME_ST)
);

-- Personnel changes. Counted by employee number alone: the branch column names the
-- branch that recorded the change, which may differ from the employee's own.
CREATE TABLE HXT02 (
  BRANCH        VARCHAR(2)   NOT NULL,
  EMP_NO        VARCHAR(10)  NOT NULL,
  CHG_DATE      VARCHAR(8)   DEFAULT '' NOT NULL,
  CHG_TYPE      VARCHAR(10)  DEFAULT '' NOT NULL,
  JOB_TITLE_OLD VARCHAR(10),
  JOB_TITLE_NEW VARCHAR(10),
  REMK          VARCHAR(70),
  ENTRY_ID      VARCHAR(20),
  ENTRY_DATE    VARCHAR(8),
  ENTRY_TIME    VARCHAR(6),
  PRIMARY KEY (BRANCH, EMP_NO, CHG_DATE, CHG_TYPE)
);

CREATE INDEX IX_HXT02_EMP_NO ON HXT02 (EMP_NO);

-- Monthly salary records (SAL_YM "YYYYMM"), counted by branch and employee number.
CREATE TABLE HXT03 (
  BRANCH        VARCHAR(2)   NOT NULL,
  EMP_NO        VARCHAR(10)  NOT NULL,
  SAL_YM        VARCHAR(6)   DEFAULT '' NOT NULL,
  BASE_SAL      DECIMAL(10,0),
  ALLOWANCE     DECIMAL(10,0),
  DEDUCTION     DECIMAL(10,0),
  NET_PAY       DECIMAL(10,0),
  ENTRY_ID      VARCHAR(20),
  ENTRY_DATE    VARCHAR(8),
  ENTRY_TIME    VARCHAR(6),
  PRIMARY KEY (BRANCH, EMP_NO, SAL_YM)
);

-- Nonces of the requests the application server accepted, until their time window ends
-- (SEEN_AT: Unix seconds). Shared by every server on this database, so that a request
-- accepted by one is refused as a replay by all.
CREATE TABLE HX_NONCE (
  NONCE         VARCHAR(32)  NOT NULL,
  SEEN_AT       DECIMAL(19,0) NOT NULL,
  PRIMARY KEY (NONCE)
);

CREATE INDEX IX_HX_NONCE_SEEN_AT ON HX_NONCE (SEEN_AT);
