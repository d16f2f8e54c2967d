/* The shared-memory audio ring through which the application hands translated speech to the virtual
 * microphone: one writer process at a time, any number of readers, usable from C and C++. */
#ifndef VEXILO_AUDIO_RING_H
#define VEXILO_AUDIO_RING_H

#include <stddef.h>
#include <stdint.h>

#define VX_AUDIO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A writer: the read-write mapping, the next frame to write and the descriptor that holds the exclusive
 * writer lock. Owned by the caller from vx_audio_open until vx_audio_close; one thread at a time. */
typedef struct vx_audio_handle vx_audio_handle;

/* A reader's read-only mapping of the ring. It is never unmapped: keep it for the life of the process. */
typedef struct vx_audio_ring vx_audio_ring;

/* Every function that takes a path accepts null for the default "$XDG_RUNTIME_DIR/vexilo/audio.ring";
 * without XDG_RUNTIME_DIR there is no default and such a call fails with ENOENT. The ring's folder must be
 * the caller's own, no symbolic link, and writable by neither its group nor others; any other folder is
 * refused with EACCES before anything in it is opened or written. */

/* Frame number (48 kHz) of a host time in CLOCK_MONOTONIC nanoseconds. */
VX_AUDIO_API uint64_t vx_audio_frame_for_host(uint64_t host_time);

/* Frame number of the current host time; writer and reader share this clock. */
VX_AUDIO_API uint64_t vx_audio_clock_frame(void);

/* Why the calling thread's last vx_audio_open failed (an errno value), 0 after a successful open.
 * EWOULDBLOCK: another process holds the writer lock; EPROTO: wrong magic, version or rate;
 * EINVAL: not a regular, single-link, not world-writable file of the exact size; EACCES: a folder that is
 * not private to the caller (see above). */
VX_AUDIO_API int32_t vx_audio_last_error(void);

/* Creates a new, correctly laid out ring file at path (required; mode 0640 less the umask). Never
 * replaces an existing file. 0 on success, -1 with errno set on failure. */
VX_AUDIO_API int vx_audio_provision(const char* path);

/* Maps the ring read-only and locks it into memory for real-time reading. Null with errno set on failure;
 * vx_audio_last_error is left alone. */
VX_AUDIO_API const vx_audio_ring* vx_audio_map_reader(const char* path);

/* Opens the ring as its only writer and clears it. Null on failure; vx_audio_last_error says why. */
VX_AUDIO_API vx_audio_handle* vx_audio_open(const char* path);

/* Clears the ring so that readers hear silence until the next write. Null is ignored. */
VX_AUDIO_API void vx_audio_reset(vx_audio_handle* handle);

/* Queues mono samples 50 ms ahead of the clock, or right after the previous write when that is later,
 * never more than 4 s ahead. Returns how many samples were accepted; the caller drops the rest. */
VX_AUDIO_API size_t vx_audio_write(vx_audio_handle* handle, const float* samples, size_t count);

/* Fills out with frames x channels interleaved samples starting at the given frame; every channel gets
 * the mono sample. Anything doubtful reads as silence. Real-time safe: no lock, no allocation. */
VX_AUDIO_API void vx_audio_read_at(const vx_audio_ring* ring, uint64_t frame, float* out, size_t frames,
                                   uint32_t channels);

/* Clears the ring, releases the writer lock and frees the handle. Null is ignored. */
VX_AUDIO_API void vx_audio_close(vx_audio_handle* handle);

#ifdef __cplusplus
}
#endif

#endif /* VEXILO_AUDIO_RING_H */
