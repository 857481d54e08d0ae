#!/usr/bin/env bash
# "test && pass || fail" is safe here: pass never fails.
# shellcheck disable=SC2015
# Builds the demo database into a temporary folder with make-demo.sh and checks that
# it loads, that the suite folders and connect.TXT are laid out, and that the screens'
# key queries give the expected answers on it. Exits non-zero on the first run of
# failures; prints one line per check.
#
# Usage: scripts/check-demo.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
pass() { echo "ok    $1"; }
fail() {
  echo "FAIL  $1" >&2
  failures=$((failures + 1))
}

# expect NAME EXPECTED ACTUAL
expect() {
  if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: expected [$2], got [$3]"; fi
}

build="$work/build dir"  # a blank in the path must not matter
"$here/make-demo.sh" "$build" >/dev/null
db="$build/demo/hx.db"
q() { sqlite3 -bail "$db" "$1"; }

# --- layout -------------------------------------------------------------------
[ -f "$db" ] && pass "database created at the default path" || fail "no database at $db"
for d in bin Report EXEFILE; do
  [ -d "$build/$d" ] && pass "folder $d" || fail "folder $d missing"
done
expect "journal mode" "wal" "$(q "PRAGMA journal_mode")"
[ ! -e "$build/Report/Enc.rpt" ] && pass "no key file written" || fail "Report/Enc.rpt must not be created"
expect "connect.TXT line" "$(printf 'Driver=SQLite3;Database=%s\r\n' "$db" | od -An -c)" \
  "$(od -An -c <"$build/bin/connect.TXT")"

# A second run rebuilds the database from scratch.
q "DELETE FROM HXM00; INSERT INTO HXM00 (BRANCH) VALUES ('ZZ');"
"$here/make-demo.sh" "$build" >/dev/null
expect "second run recreates the database" "01,02" "$(q "SELECT GROUP_CONCAT(BRANCH) FROM (SELECT BRANCH FROM HXM00 ORDER BY BRANCH)")"

# An explicit, relative database path is made absolute in connect.TXT.
(cd "$work" && "$here/make-demo.sh" "$build" other/x.db >/dev/null)
expect "explicit database path" "Driver=SQLite3;Database=$work/other/x.db" \
  "$(head -n1 "$build/bin/connect.TXT" | tr -d '\r')"
[ -f "$work/other/x.db" ] && pass "explicit database created" || fail "explicit database missing"
if "$here/make-demo.sh" "$build" "$work/a,b.db" >/dev/null 2>&1; then
  fail "a database path with a comma must be refused"
else
  pass "a database path with a comma is refused"
fi
if "$here/make-demo.sh" >/dev/null 2>&1; then fail "no arguments must be refused"; else pass "usage error"; fi
"$here/make-demo.sh" "$build" >/dev/null

# The connection string works through the ODBC driver, when isql is installed.
if command -v isql >/dev/null && odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
  conn="$(head -n1 "$build/bin/connect.TXT" | tr -d '\r')"
  out="$(echo "select count(*) from HXM00" | isql -k "$conn" -b -d, 2>&1 || true)"
  expect "ODBC connection test" "2" "$(echo "$out" | tr -d ' \r' | grep -E '^[0-9]+$' | head -n1)"
fi

# --- start-up queries ------------------------------------------------------------
perm() {
  q "Select COUNT(*) FROM PMC01 A ,PMT03 B ,PMT01 C WHERE A.USER_ID='$1' AND A.USER_ID=B.USER_ID AND B.GROUP_ID=C.GROUP_ID AND PROG_ID='HX40210'"
}
[ "$(perm A001)" -ge 1 ] && pass "A001 may run HX40210" || fail "A001 is not granted HX40210"
[ "$(perm A002)" -ge 1 ] && pass "A002 may run HX40210" || fail "A002 is not granted HX40210"
expect "B002 may not run HX40210" 0 "$(perm B002)"
expect "C003 may not run HX40210" 0 "$(perm C003)"
[ "$(q "select Count(*) from HXM00")" -gt 0 ] && pass "HXM00 has rows" || fail "HXM00 empty"
[ "$(q "select Count(*) from FNC01")" -gt 0 ] && pass "FNC01 has rows" || fail "FNC01 empty"
expect "function permissions of A001" "NNNYY,YYNYN" \
  "$(q " Select AUTHORITY FROM PMT05 WHERE  GP_ID in (select GP_ID from PMT04 Where USER_ID ='A001') And  PROG_ID ='HX40210' ORDER BY PROG_ID, AUTHORITY" | paste -sd,)"
expect "no function permissions for B002" "" \
  "$(q " Select AUTHORITY FROM PMT05 WHERE  GP_ID in (select GP_ID from PMT04 Where USER_ID ='B002') And  PROG_ID ='HX40210' ORDER BY PROG_ID ")"

# --- code lists ------------------------------------------------------------------
for list_def in HXC01:NATI_CODE:NATI_DESC HXC03:MARR_TYPE:MARR_TYPE_DESC HXC04:EDUC_GRADE:EDUC_GRADE_DESC \
  HXC06:EMP_TYPE:EMP_TYPE_DESC HXC08:JOB_TITLE:JOB_TITLE_DESC HXC09:BLOOD_TYPE:BLOOD_TYPE_DESC \
  HXC10:SEX_TYPE:SEX_TYPE_DESC; do
  IFS=: read -r t c d <<<"$list_def"
  n="$(q " Select $c,$d  From $t  Where 1 =1  Order By $c" | grep -c '|[^|]' || true)"
  [ "$n" -gt 1 ] && pass "code list $t ($n entries)" || fail "code list $t has $n entries"
  expect "every $c of HXM01 is in $t" 0 \
    "$(q "SELECT COUNT(*) FROM HXM01 WHERE COALESCE($c,'') <> '' AND $c NOT IN (SELECT $c FROM $t)")"
done
expect "sex descriptions" "男,女" "$(q "SELECT SEX_TYPE_DESC FROM HXC10 ORDER BY SEX_TYPE" | paste -sd,)"

# --- employee list and record --------------------------------------------------------
list="$(q " Select NAME_CHI||' '||COALESCE(NAME_ENG,''),(SELECT MAX(JOB_TITLE_DESC) FROM HXC08 WHERE JOB_TITLE=HXM01.JOB_TITLE),  EMP_NO,JOB_TITLE,''   From HXM01  Where 1 =1  AND BRANCH='01'  AND (STATUS_CODE = '1' )  Order By EMP_NO")"
expect "on-duty list of branch 01" \
  "$(q "SELECT COUNT(*) FROM HXM01 WHERE BRANCH='01' AND STATUS_CODE='1'")" "$(echo "$list" | wc -l)"
expect "list starts with the general manager" "陳志明 Jimmy Chen|總經理|010001|01|" "$(echo "$list" | head -n1)"
expect "list is in EMP_NO order" "$(echo "$list" | cut -d'|' -f3 | sort)" "$(echo "$list" | cut -d'|' -f3)"
[ "$(echo "$list" | grep -c '^|')" -eq 0 ] && pass "every listed employee has a name" ||
  fail "an employee without a name in the list"
expect "a legacy NULL English name still lists the Chinese name" "朱雅琪 |010024" \
  "$(echo "$list" | grep '|010024|' | cut -d'|' -f1,3)"
expect "English names left empty are stored as ''" 2 \
  "$(q "SELECT COUNT(*) FROM HXM01 WHERE NAME_ENG IS NULL")"
for s in 1 2 3; do
  [ "$(q "SELECT COUNT(*) FROM HXM01 WHERE BRANCH='01' AND STATUS_CODE='$s'")" -gt 0 ] &&
    pass "branch 01 has status $s" || fail "branch 01 has no employee with status $s"
done
expect "off-duty list (status 2 or 3) of branch 01" \
  "$(q "SELECT COUNT(*) FROM HXM01 WHERE BRANCH='01' AND STATUS_CODE IN ('2','3')")" \
  "$(q " Select NAME_CHI||' '||COALESCE(NAME_ENG,''),(SELECT MAX(JOB_TITLE_DESC) FROM HXC08 WHERE JOB_TITLE=HXM01.JOB_TITLE),  EMP_NO,JOB_TITLE,''   From HXM01  Where 1 =1  AND BRANCH='01'  and ((STATUS_CODE = '2' OR STATUS_CODE = '3') AND STATUS_CODE <> '' AND STATUS_CODE IS NOT NULL)  Order By EMP_NO" | wc -l)"
expect "query window statement" "01||010006|黃怡君 Grace Huang|專員|20100503||3|" \
  "$(q "select BRANCH,'',EMP_NO,NAME_CHI||' '||COALESCE(NAME_ENG,''),(select JOB_TITLE_DESC FROM HXC08 WHERE JOB_TITLE=HXM01.JOB_TITLE),ARRI_DATE,OFF_DATE,STATUS_CODE,OFF_TYPE  from HXM01 where 1=1 AND BRANCH = '01'  and (EMP_NO='6' OR EMP_NO = '010006')  and NAME_CHI LIKE '%怡%'  order by BRANCH,  EMP_NO")"
expect "highest number of branch 01" "010032" "$(q "select MAX(EMP_NO) from HXM01 where BRANCH='01'")"
expect "record of 010001" "陳志明|Jimmy Chen|A159321588|19620315|1|2|1" \
  "$(q "select NAME_CHI,NAME_ENG,ID_NO,BIRTH_DATE,SEX_TYPE,MARR_TYPE,BLOOD_TYPE,ARRI_DATE,JOB_TITLE,EMP_TYPE,OFF_DATE,CONT_ST,CONT_END,STATUS_CODE,TRANS_ACNT_NO,EMP_CARD_NO,NATI_CODE,EDUC_GRADE,EDUC_DESC,ADDR_DOMI,ZIP_CODE_DOMI,ADDR_CONT,ZIP_CODE_CONT,TEL_CONT,TEL_CONT_1,MOBILE_PHONE,EMAIL,REMK,REMK_1,EMER_NAME_CHI,EMER_RELA,EMER_TEL_O,EMER_TEL_H,EMER_CELL,PIC_PATH,LAB_IN_DATE,LAB_OUT_DATE from HXM01 where BRANCH='01' AND EMP_NO='010001'" | cut -d'|' -f1-7)"

# --- consistency of the employees ------------------------------------------------------
expect "EMP_NO is the branch and four digits" 0 \
  "$(q "SELECT COUNT(*) FROM HXM01 WHERE substr(EMP_NO,1,2) <> BRANCH OR length(EMP_NO) <> 6 OR substr(EMP_NO,3) GLOB '*[^0-9]*'")"
expect "identity numbers are unique" 0 "$(q "SELECT COUNT(*) - COUNT(DISTINCT ID_NO) FROM HXM01")"
bad_dates=""
for c in BIRTH_DATE ARRI_DATE OFF_DATE CONT_ST CONT_END LAB_IN_DATE LAB_OUT_DATE ENTRY_DATE MODIFY_DATE; do
  n="$(q "SELECT COUNT(*) FROM HXM01 WHERE COALESCE($c,'') <> '' AND (substr($c,1,4) < '1912' OR
        strftime('%Y%m%d', substr($c,1,4)||'-'||substr($c,5,2)||'-'||substr($c,7,2)) IS NOT $c)")"
  [ "$n" == 0 ] || bad_dates="$bad_dates $c"
done
expect "dates are valid YYYYMMDD in the ROC era" "" "$bad_dates"
expect "times are HHMMSS" 0 \
  "$(q "SELECT COUNT(*) FROM HXM01 WHERE NOT (ENTRY_TIME GLOB '[0-2][0-9][0-5][0-9][0-5][0-9]' AND ENTRY_TIME < '240000'
        AND MODIFY_TIME GLOB '[0-2][0-9][0-5][0-9][0-5][0-9]' AND MODIFY_TIME < '240000')")"
expect "employees who left have a leaving date" 0 \
  "$(q "SELECT COUNT(*) FROM HXM01 WHERE (STATUS_CODE='2') <> (COALESCE(OFF_DATE,'') <> '')")"
expect "mobile numbers are plain digits" 0 "$(q "SELECT COUNT(*) FROM HXM01 WHERE MOBILE_PHONE GLOB '*[^0-9]*'")"

# Identity numbers: a letter and nine digits with a valid check digit.
bad_ids="$(q "SELECT ID_NO FROM HXM01" | awk '
  BEGIN { L = "ABCDEFGHJKLMNPQRSTUVXYWZIO"; }
  {
    if ($0 !~ /^[A-Z][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$/) { print; next }
    v = index(L, substr($0, 1, 1)) + 9;
    s = int(v / 10) + (v % 10) * 9;
    for (i = 2; i <= 9; i++) s += substr($0, i, 1) * (10 - i);
    s += substr($0, 10, 1);
    if (s % 10 != 0) print;
  }' | paste -sd' ')"
expect "identity numbers carry a valid check digit" "" "$bad_ids"

# --- postal codes ------------------------------------------------------------------
# The screen's lookup: the address's first five characters (not bytes), quotes doubled.
sql_text() { printf '%s' "$1" | sed "s/'/''/g"; }
zip() {
  local head
  head="$(q "SELECT substr('$(sql_text "$1")', 1, 5)")"
  q "Select ZIP_CODE From HXC11  Where ZIP_DESC Like '$(sql_text "$head")%'"
}
while read -r addr code; do
  expect "postal code of $addr" "$code" "$(zip "$addr")"
done <<'EOF'
臺北市中正區重慶南路一段122號 100
臺北市文山區木柵路三段102號 116
新北市板橋區文化路一段188號 220
新北市石門區中央路1號 253
桃園市復興區澤仁里 336
臺中市東區進德路1號 401
臺中市東勢區豐勢路1號 423
臺南市安南區安和路一段1號 709
高雄市那瑪夏區達卡努瓦里 849
高雄市茄萣區濱海路1號 852
基隆市七堵區明德一路1號 206
EOF
expect "districts of the municipalities" "12 29 13 29 37 38" \
  "$(for c in 臺北市 新北市 桃園市 臺中市 臺南市 高雄市; do q "SELECT COUNT(*) FROM HXC11 WHERE ZIP_DESC LIKE '$c%'"; done | paste -sd' ')"
expect "新竹市 and 嘉義市" "300 300 300 600 600" \
  "$(q "SELECT ZIP_CODE FROM HXC11 WHERE ZIP_DESC LIKE '新竹市%' OR ZIP_DESC LIKE '嘉義市%' ORDER BY ZIP_CODE" | paste -sd' ')"
# Every stored address finds its own stored postal code the way the screen looks it up.
mismatch=""
while IFS='|' read -r emp addr code; do
  case "$addr" in
    新竹市*) want=300 ;;
    嘉義市*) want=600 ;;
    *) want="$(zip "$addr")" ;;
  esac
  [ "$want" == "$code" ] || mismatch="$mismatch $emp"
done < <(q "SELECT EMP_NO, ADDR_DOMI, ZIP_CODE_DOMI FROM HXM01 UNION ALL SELECT EMP_NO, ADDR_CONT, ZIP_CODE_CONT FROM HXM01")
expect "addresses match their postal codes" "" "$mismatch"

# --- delete guards -------------------------------------------------------------------
guards() {
  echo "$(q "select COUNT(*) from HXT01 where BRANCH='$1' AND EMP_NO='$2'")" \
    "$(q "select COUNT(*) from HXT02 where EMP_NO='$2'")" \
    "$(q "select COUNT(*) from HXT03 where BRANCH='$1' AND EMP_NO='$2'")"
}
expect "010001 has no dependent records" "0 0 0" "$(guards 01 010001)"
expect "010002 has leave records" "2 0 0" "$(guards 01 010002)"
expect "010003 has a personnel change" "0 1 0" "$(guards 01 010003)"
expect "010004 has salary records" "0 0 2" "$(guards 01 010004)"
expect "010007 has a change recorded by branch 02 only" "0 1 0 02" \
  "$(guards 01 010007) $(q "select BRANCH from HXT02 where EMP_NO='010007'")"

# --- the screens' statements fit the table -----------------------------------------------
q "insert INTO HXM01 ( BRANCH,EMP_NO,NAME_CHI,NAME_ENG,ID_NO,BIRTH_DATE,SEX_TYPE,MARR_TYPE,BLOOD_TYPE,ARRI_DATE,JOB_TITLE,EMP_TYPE,OFF_DATE,CONT_ST,CONT_END,STATUS_CODE,TRANS_ACNT_NO,EMP_CARD_NO,NATI_CODE,EDUC_GRADE,EDUC_DESC,ADDR_DOMI,ZIP_CODE_DOMI,ADDR_CONT,ZIP_CODE_CONT,TEL_CONT,TEL_CONT_1,MOBILE_PHONE,EMAIL,REMK,REMK_1,EMER_NAME_CHI,EMER_RELA,EMER_TEL_O,EMER_TEL_H,EMER_CELL,PIC_PATH,LAB_IN_DATE,LAB_OUT_DATE,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES ('01',  '010033',  'O''Neil',  '',  'A123456789',  '19760809',  '1', '', '', '',  '', '', '',  '',  '',  '1', '',  '',  '01', '', '',  '',  '',  '',  '',  '',  '',  '',  '',  '',  '',  '',  '',  '',  '',  '',  '', '',  '',  'A001',  '20261222', '093000', 'A001',  '20261222', '093000')  " &&
  pass "the screen's INSERT runs" || fail "the screen's INSERT fails"
q "UPDATE HXM01 SET     NAME_CHI = 'O''Neil',  SEX_TYPE = '',MODIFY_TIME = '093100'   WHERE EMP_NO  = '010033' AND BRANCH='01' " &&
  pass "the screen's UPDATE runs" || fail "the screen's UPDATE fails"
expect "inserted employee" "O'Neil||1" "$(q "select NAME_CHI,SEX_TYPE,STATUS_CODE from HXM01 where EMP_NO='010033'")"
q "Delete From HXM01  Where EMP_NO = '010033'  AND BRANCH='01' " && pass "the screen's DELETE runs" || fail "the screen's DELETE fails"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
