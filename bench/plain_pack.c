/* A second yardstick of pelmend STATS: the same safe pack written plainly,
 * with the disk work of the pack and nothing else around it.
 *   plain_pack HISTORY COPY
 * copies the records of HISTORY whose Name does not begin with a blank to
 * COPY, each 2 MiB sent on its way to disk once written, flushes COPY,
 * renames it over HISTORY, flushes the folder (so that the new name
 * survives a crash before the old file is let go), then lets the old
 * history go. No locks, no journal, no statistics, no screen. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define RECORD 130
#define NAME_OFFSET 12 /* the Name field's first byte */
#define PIECE (2u << 20)

static void fail(const char *what) {
  perror(what);
  exit(1);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: plain_pack HISTORY COPY\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) fail(argv[1]);
  const size_t records = (size_t)st.st_size / RECORD;
  const char *history = NULL;
  if (records > 0) {
    history = mmap(NULL, records * RECORD, PROT_READ, MAP_SHARED, in, 0);
    if (history == MAP_FAILED) fail(argv[1]);
    madvise((void *)history, records * RECORD, MADV_SEQUENTIAL);
  }
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  char *piece = malloc(PIECE + RECORD);
  if (out < 0 || piece == NULL) fail(argv[2]);

  size_t used = 0, written = 0;
  for (size_t i = 0; i < records; ++i) {
    const char *record = history + i * RECORD;
    if (record[NAME_OFFSET] == ' ') continue;
    memcpy(piece + used, record, RECORD);
    used += RECORD;
    if (used >= PIECE || i + 1 == records) {
      if (pwrite(out, piece, used, (off_t)written) != (ssize_t)used) fail(argv[2]);
      sync_file_range(out, (off_t)written, (off_t)used, SYNC_FILE_RANGE_WRITE);
      written += used;
      used = 0;
    }
  }
  if (used > 0 && pwrite(out, piece, used, (off_t)written) != (ssize_t)used) fail(argv[2]);
  if (fdatasync(out) != 0) fail(argv[2]);
  if (rename(argv[2], argv[1]) != 0) fail(argv[1]);
  char folder_name[4096];
  snprintf(folder_name, sizeof folder_name, "%s", argv[1]);
  int folder = open(dirname(folder_name), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || fsync(folder) != 0) fail("folder");
  close(folder);
  close(out);
  if (history != NULL) munmap((void *)history, records * RECORD);
  close(in);
  free(piece);
  return 0;
}
