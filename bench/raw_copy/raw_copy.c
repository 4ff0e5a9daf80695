/* zelmora-raw-copy SRC_DIR DST_DIR
 *
 * The physical baseline of the large-file benchmark: every regular file of
 * SRC_DIR (not recursive, in name order) is sent over one loopback TCP
 * connection with sendfile(2) by a sender thread and written into a file of
 * the same name in DST_DIR by the main thread, through a 256 KiB buffer
 * (recv + write, as a receiver that must look at the bytes would do). No
 * protocol, no temporary files, no flush: the most a copy over the loopback
 * into the page cache can reach on this machine. Prints the seconds from
 * connecting to the last byte written. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define MAX_FILES 64
#define BUFFER_SIZE (256 * 1024)

static char *names[MAX_FILES];
static off_t sizes[MAX_FILES];
static int file_count;
static const char *source;
static int listener;

static void die(const char *what) {
  perror(what);
  exit(1);
}

static int by_name(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

static void *send_all(void *unused) {
  (void)unused;
  int conn = accept(listener, NULL, NULL);
  if (conn < 0) die("accept");
  for (int i = 0; i < file_count; ++i) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", source, names[i]);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(path);
    off_t offset = 0;
    while (offset < sizes[i]) {
      ssize_t n = sendfile(conn, fd, &offset, (size_t)(sizes[i] - offset));
      if (n < 0 && errno != EINTR) die("sendfile");
      if (n == 0) break;
    }
    close(fd);
  }
  close(conn);
  return NULL;
}

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zelmora-raw-copy SRC_DIR DST_DIR\n");
    return 2;
  }
  source = argv[1];
  const char *target = argv[2];
  DIR *dir = opendir(source);
  if (!dir) die(source);
  struct dirent *entry;
  while ((entry = readdir(dir)) && file_count < MAX_FILES) {
    char path[4096];
    struct stat st;
    snprintf(path, sizeof path, "%s/%s", source, entry->d_name);
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
      names[file_count] = strdup(entry->d_name);
      ++file_count;
    }
  }
  closedir(dir);
  qsort(names, (size_t)file_count, sizeof names[0], by_name);
  for (int i = 0; i < file_count; ++i) {
    char path[4096];
    struct stat st;
    snprintf(path, sizeof path, "%s/%s", source, names[i]);
    if (stat(path, &st) != 0) die(path);
    sizes[i] = st.st_size;
  }

  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = 0};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr *)&address, &length) != 0)
    die("listen");
  pthread_t sender;
  if (pthread_create(&sender, NULL, send_all, NULL) != 0) die("pthread_create");

  double start = seconds();
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0 || connect(sock, (struct sockaddr *)&address, sizeof address) != 0) die("connect");
  char *buffer = malloc(BUFFER_SIZE);
  if (!buffer) die("malloc");
  for (int i = 0; i < file_count; ++i) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", target, names[i]);
    int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) die(path);
    off_t left = sizes[i];
    while (left > 0) {
      size_t want = left < BUFFER_SIZE ? (size_t)left : BUFFER_SIZE;
      ssize_t n = recv(sock, buffer, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) die("recv");
      for (ssize_t done = 0; done < n;) {
        ssize_t w = write(out, buffer + done, (size_t)(n - done));
        if (w < 0 && errno != EINTR) die("write");
        if (w > 0) done += w;
      }
      left -= n;
    }
    if (close(out) != 0) die("close");
  }
  double elapsed = seconds() - start;
  close(sock);
  pthread_join(sender, NULL);
  printf("%.6f\n", elapsed);
  return 0;
}
