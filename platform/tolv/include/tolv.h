/* libtolv: the communication library's calls, over POSIX sockets and libcurl.
 *
 * A context is configured with text settings and then completed:
 *   "ServerHost"    the server address; "tcp://host:port" selects the framed TCP
 *                   exchange, "http://..." or "https://..." the HTTP request.
 *   "ServerTimeout" the longest time without progress, in milliseconds (default 5000):
 *                   connecting, and any wait in which no byte is sent or received. A
 *                   transfer that keeps moving is not limited as a whole.
 *   "LogLevel"      "none", "error", "warn", "info" or "debug" (default "error");
 *                   messages go to stderr and never contain the exchanged bytes.
 *   "MaxAnswer"     the largest answer accepted, in bytes (default 4 MiB).
 *
 * TCP framing: tolv_comm_send writes a 4-byte big-endian length followed by the bytes;
 * tolv_comm_recv reads exactly the count asked for; tolv_util_b2i turns 4 received bytes
 * (big-endian) into a length. A length above TOLV_MAX_BLOCK is refused on both sides.
 *
 * HTTP: only the http and https schemes are accepted, TLS peers are verified, a status
 * outside 200..299 is a failure and an answer larger than "MaxAnswer" is a failure.
 *
 * Every call returns 0 on success unless said otherwise; no call throws.
 */
#ifndef TOLV_H
#define TOLV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOLV_MAX_BLOCK (16 * 1024 * 1024)

/* Result codes (negative; 0 is success). */
#define TOLV_ERR_ARG      (-1)   /* null handle or argument, bad length */
#define TOLV_ERR_CONFIG   (-2)   /* unknown key, bad value, context not completed */
#define TOLV_ERR_ADDRESS  (-3)   /* address that selects no transport or cannot be read */
#define TOLV_ERR_CONNECT  (-4)   /* name lookup or connection failed */
#define TOLV_ERR_IO       (-5)   /* send or receive failed, peer closed early */
#define TOLV_ERR_TIMEOUT  (-6)   /* the exchange ran out of time */
#define TOLV_ERR_TOO_BIG  (-7)   /* a length or an answer above its cap */
#define TOLV_ERR_HTTP     (-8)   /* transfer failed or HTTP status outside 2xx */
#define TOLV_ERR_MEMORY   (-9)

/* Handler kinds of tolv_http_handler. */
#define TOLV_HTTP_GET  1
#define TOLV_HTTP_POST 2

typedef struct tolv_context tolv_context;
typedef struct tolv_conn tolv_conn;
typedef struct tolv_http_request tolv_http_request;

/* The routine run by tolv_worker_run with one open connection. */
typedef int (*tolv_worker_fn)(tolv_conn* conn, void* arg);

/* reserved must be null. */
int tolv_context_init(void* reserved, tolv_context** ctx);
int tolv_config_set(tolv_context* ctx, const char* key, const char* value);
/* Checks the settings; the context can be used only after it. */
int tolv_config_end(tolv_context* ctx);
/* *value points into the context and stays valid until the key is set again. */
int tolv_config_get(tolv_context* ctx, const char* key, const char** value);
void tolv_context_free(tolv_context* ctx);

/* Connects to the "tcp" address, runs worker once, closes; returns the worker's result
 * or a connection error. */
int tolv_worker_run(tolv_context* ctx, void* arg, tolv_worker_fn worker);
/* Sends a 4-byte big-endian length and then len bytes. */
int tolv_comm_send(tolv_conn* conn, const void* data, int len);
/* Receives exactly len bytes (0 <= len <= TOLV_MAX_BLOCK). */
int tolv_comm_recv(tolv_conn* conn, void* buf, int len);
/* Big-endian 4 bytes to an int; returns 4 when *out was filled, -1 otherwise (null
 * arguments, or a value above TOLV_MAX_BLOCK). */
int tolv_util_b2i(const void* bytes, int* out);

int tolv_http_request_create(tolv_context* ctx, tolv_http_request** req);
int tolv_http_head_set(tolv_http_request* req, const char* name, const char* value);
/* kind: TOLV_HTTP_GET or TOLV_HTTP_POST. */
int tolv_http_handler(tolv_http_request* req, int kind);
/* copy must be 1: the bytes are copied into the request. */
int tolv_http_body_set(tolv_http_request* req, const void* data, int len, int copy);
/* flags must be 0. */
int tolv_http_processEx(tolv_context* ctx, int flags, tolv_http_request* req);
/* The answer of the last processEx; *data stays valid until the request is freed. */
int tolv_http_response_data_get(tolv_http_request* req, const char** data, int* len);
/* HTTP status of the last processEx (0 when none). */
int tolv_http_response_status(tolv_http_request* req);
void tolv_http_request_free(tolv_http_request* req);

#ifdef __cplusplus
}
#endif

#endif
