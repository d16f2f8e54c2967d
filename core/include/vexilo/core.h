/* The translation core engine's C interface: four functions that exchange NUL-terminated UTF-8 JSON text.
 * An engine keeps one live translation session and stores its conversation in one SQLite database. */
#ifndef VEXILO_CORE_H
#define VEXILO_CORE_H

#if defined(VEXILO_CORE_BUILD)
#define VX_API __attribute__((visibility("default")))
#else
#define VX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque engine handle. */
typedef struct vx_engine vx_engine;

/* Opens an engine on the conversation database at `path` (NUL-terminated UTF-8; the folder must exist;
 * the file is created when missing). The path is copied. Returns NULL when the path is NULL or not UTF-8,
 * or the database cannot be opened or holds settings that do not read back; the reason is not reported.
 * The caller owns the engine and closes it with vx_destroy. May run on any thread. */
VX_API vx_engine* vx_create(const char* path);

/* Runs one command, a JSON object such as {"op":"snapshot"}, and returns its reply: the snapshot
 * {"ok":true,"scene":...,"session":...,"settings":...,"turns":[...]} or {"error":code,"ok":false}.
 * The command text is only read during the call. The reply belongs to the caller, stays valid after
 * vx_destroy, and must be released with vx_string_free and nothing else. NULL means no reply.
 * Commands on one engine are serialised by the engine's lock, so any thread may call this, but never
 * concurrently with or after vx_destroy on the same engine. */
VX_API char* vx_command(vx_engine* engine, const char* command);

/* Frees a reply of vx_command; NULL is ignored. May run on any thread. */
VX_API void vx_string_free(char* text);

/* Closes the database and frees the engine; NULL is ignored. No command may be running on the engine
 * or follow this call. */
VX_API void vx_destroy(vx_engine* engine);

#ifdef __cplusplus
}
#endif

#endif /* VEXILO_CORE_H */
