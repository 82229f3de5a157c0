/* The yardstick of one call's cost: the writes of a logger run and a
 * bulletin run with a trim, made as plainly as they can be, with three
 * fdatasync calls (the journal entry, the node history, the all-nodes
 * history's trimmed copy):
 *   flush_yardstick FOLDER KEEP
 * appends a 130-byte record to FOLDER/pelpend.1 (flushed), to
 * FOLDER/peltemp.1 (flushed) and to FOLDER/peltemp.all, writes a bulletin of
 * its caller lines to FOLDER/lastcall.new and renames it over
 * FOLDER/lastcall.bbs, writes the newest KEEP records to FOLDER/temppel.all
 * (flushed) and renames it over peltemp.all, then removes the journal. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define RECORD 130

static char path_buffer[4096];

static const char *in_folder(const char *folder, const char *name) {
  snprintf(path_buffer, sizeof path_buffer, "%s/%s", folder, name);
  return path_buffer;
}

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static void append(const char *path, const char *bytes, size_t size, int flush) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes, size) != (ssize_t)size) fail(path);
  if (flush && fdatasync(fd) != 0) fail(path);
  close(fd);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: flush_yardstick FOLDER KEEP\n");
    return 2;
  }
  const char *folder = argv[1];
  const long keep = atol(argv[2]);
  char record[RECORD];
  memset(record, ' ', sizeof record);
  memcpy(record, "1 03-12-26 YARDSTICK CALLER", 27);

  append(in_folder(folder, "pelpend.1"), record, RECORD, 1);
  append(in_folder(folder, "peltemp.1"), record, RECORD, 1);
  append(in_folder(folder, "peltemp.all"), record, RECORD, 0);

  /* Read the history back whole, as a bulletin run does. */
  int fd = open(in_folder(folder, "peltemp.all"), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail("peltemp.all");
  char *all = malloc((size_t)st.st_size + 1);
  if (all == NULL || read(fd, all, (size_t)st.st_size) != st.st_size) fail("peltemp.all");
  close(fd);
  const long records = (long)st.st_size / RECORD;

  /* The bulletin: one 106-character line a record, put in place by rename. */
  char line[108];
  char *bulletin = malloc((size_t)records * sizeof line + 1);
  size_t used = 0;
  if (bulletin == NULL) fail("malloc");
  for (long i = records - 1; i >= 0; --i) {
    memcpy(line, all + i * RECORD, 106);
    memcpy(line + 106, "\r\n", 2);
    memcpy(bulletin + used, line, sizeof line);
    used += sizeof line;
  }
  char target[4096];
  snprintf(target, sizeof target, "%s", in_folder(folder, "lastcall.bbs"));
  fd = open(in_folder(folder, "lastcall.new"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bulletin, used) != (ssize_t)used) fail("lastcall.new");
  close(fd);
  if (rename(path_buffer, target) != 0) fail("rename");

  /* The trim: the newest KEEP records in a flushed copy, renamed over. */
  const long from = records > keep ? records - keep : 0;
  snprintf(target, sizeof target, "%s", in_folder(folder, "peltemp.all"));
  fd = open(in_folder(folder, "temppel.all"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const size_t kept = (size_t)(records - from) * RECORD;
  if (fd < 0 || write(fd, all + from * RECORD, kept) != (ssize_t)kept || fdatasync(fd) != 0) {
    fail("temppel.all");
  }
  close(fd);
  if (rename(path_buffer, target) != 0) fail("rename");

  if (unlink(in_folder(folder, "pelpend.1")) != 0) fail("unlink");
  free(bulletin);
  free(all);
  return 0;
}
