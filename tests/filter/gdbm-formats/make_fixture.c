/* Writes the greylist of the gdbm format fixtures with the gdbm it is
 * linked with (see scripts/make-gdbm-fixtures.sh): dova's records grown
 * in blocks of 512 bytes, so that buckets split often and the directory
 * doubles, then churned, so that the file holds freed space, moved
 * records and old buckets.
 *   make_fixture FILE [RECORDS [numsync]]
 */
#include <gdbm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int store(GDBM_FILE dbf, const char *key, const char *value) {
  datum k = {(char *)key, (int)strlen(key) + 1}, v = {(char *)value, (int)strlen(value) + 1};
  return gdbm_store(dbf, k, v, GDBM_REPLACE);
}

static void key_of(int i, char *key, size_t size) {
  /* A few names with bytes above 0x7f, which gdbm hashes as signed chars. */
  if (i % 97 == 0)
    snprintf(key, size, "192.0.2.%d,s%d@x,\xe5\xbc\xa0%d@example.cn", i % 7, i % 13, i);
  else snprintf(key, size, "192.0.2.%d,sender%d@example.org,rcpt%d@example.net", i % 7, i % 13, i);
}

int main(int argc, char **argv) {
  const int kRecords = argc > 2 ? atoi(argv[2]) : 700;
  const int numsync = argc > 3 && strcmp(argv[3], "numsync") == 0;
  GDBM_FILE dbf =
      gdbm_open(argv[1], 512, GDBM_NEWDB | GDBM_NOLOCK | GDBM_NOMMAP | (numsync ? GDBM_NUMSYNC : 0),
                0644, NULL);
  if (dbf == NULL) {
    fprintf(stderr, "make_fixture: %s: %s\n", argv[1], gdbm_strerror(gdbm_errno));
    return 1;
  }
  char key[128], value[96];
  for (int i = 0; i < kRecords; ++i) {
    key_of(i, key, sizeof key);
    snprintf(value, sizeof value, "rtime=%x,mtime=%x,mcnt=0,acnt=1", 0x65000000 + i,
             0x65000000 + i);
    if (store(dbf, key, value) != 0) return 1;
  }
  for (int i = 0; i < kRecords; ++i) {
    key_of(i, key, sizeof key);
    if (i % 5 == 0) {
      datum k = {key, (int)strlen(key) + 1};
      if (gdbm_delete(dbf, k) != 0) return 1;
    } else if (i % 3 == 0) {
      snprintf(value, sizeof value, "rtime=%x,mtime=%x,mcnt=%d,acnt=%d", 0x65000000 + i,
               0x65100000 + i, 1000 + i, 2000 + i);
      if (store(dbf, key, value) != 0) return 1;
    }
  }
  return gdbm_close(dbf) == 0 ? 0 : 1;
}
