/* Compiled as C: the public header must stay usable from C programs. */
#include <stddef.h>

#include "vexilo/audio_ring.h"

int vexilo_audio_ring_c_call(const char* path);

int vexilo_audio_ring_c_call(const char* path) {
    /* The buffer starts non-zero, so the silence that the read writes is visible. */
    float out[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const vx_audio_ring* ring = vx_audio_map_reader(path);
    vx_audio_handle* writer = vx_audio_open(path);
    if (ring == NULL || writer == NULL) {
        /* vx_audio_close returns at once on null. */
        vx_audio_close(writer);
        return vx_audio_last_error();
    }
    vx_audio_reset(writer);
    vx_audio_read_at(ring, vx_audio_clock_frame(), out, 2, 2);
    vx_audio_close(writer);
    /* After the reset, all four outputs of the 2-frame, 2-channel read are silent. 10^9 ns is one
       second, which is 48000 frames. */
    return out[0] == 0.0f && out[3] == 0.0f && vx_audio_frame_for_host(1000000000u) == 48000u ? 0 : -1;
}
