// An empty ALSA sequencer for Qtractor on a machine without one: loaded with LD_PRELOAD, it
// answers every sequencer call that takes a handle. Opening succeeds, with an eventfd that never
// becomes readable as the poll descriptor; clients, ports and queues are made without complaint;
// no event ever arrives; queries find nobody. The calls on the info records are the real
// library's: they touch only memory the caller holds.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct Sequencer {
    int fd;
    int nextPort;
    int nextQueue;
};

Sequencer* of(void* handle)
{
    return static_cast<Sequencer*>(handle);
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int snd_seq_open(void** handle, const char*, int, int)
{
    Sequencer* s = static_cast<Sequencer*>(std::calloc(1, sizeof(Sequencer)));
    if (s == nullptr) return -ENOMEM;
    s->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s->fd < 0) {
        std::free(s);
        return -errno;
    }
    *handle = s;
    return 0;
}

EXPORT int snd_seq_close(void* handle)
{
    if (handle == nullptr) return 0;
    close(of(handle)->fd);
    std::free(handle);
    return 0;
}

EXPORT int snd_seq_client_id(void*) { return 128; }
EXPORT int snd_seq_set_client_name(void*, const char*) { return 0; }
EXPORT int snd_seq_create_simple_port(void* handle, const char*, unsigned, unsigned) { return of(handle)->nextPort++; }
EXPORT int snd_seq_delete_simple_port(void*, int) { return 0; }
EXPORT int snd_seq_alloc_queue(void* handle) { return of(handle)->nextQueue++; }
EXPORT int snd_seq_free_queue(void*, int) { return 0; }
EXPORT int snd_seq_control_queue(void*, int, int, int, void*) { return 0; }
EXPORT int snd_seq_get_queue_status(void*, int, void*) { return 0; }
EXPORT int snd_seq_get_queue_tempo(void*, int, void*) { return 0; }
EXPORT int snd_seq_set_queue_tempo(void*, int, void*) { return 0; }
EXPORT int snd_seq_set_queue_timer(void*, int, void*) { return 0; }
EXPORT int snd_seq_drain_output(void*) { return 0; }
EXPORT int snd_seq_drop_input(void*) { return 0; }
EXPORT int snd_seq_drop_output(void*) { return 0; }
EXPORT int snd_seq_event_output(void*, void*) { return 0; }
EXPORT int snd_seq_event_output_direct(void*, void*) { return 0; }
EXPORT int snd_seq_event_input(void*, void** event)
{
    if (event != nullptr) *event = nullptr;
    return -EAGAIN;
}
EXPORT int snd_seq_event_input_pending(void*, int) { return 0; }
EXPORT int snd_seq_remove_events(void*, void*) { return 0; }
EXPORT int snd_seq_poll_descriptors_count(void*, short) { return 1; }
EXPORT int snd_seq_poll_descriptors(void* handle, struct pollfd* fds, unsigned space, short events)
{
    if (space < 1) return 0;
    fds[0].fd = of(handle)->fd;
    fds[0].events = events;
    fds[0].revents = 0;
    return 1;
}
EXPORT int snd_seq_get_any_client_info(void*, int, void*) { return -ENOENT; }
EXPORT int snd_seq_get_any_port_info(void*, int, int, void*) { return -ENOENT; }
EXPORT int snd_seq_get_port_info(void*, int, void*) { return 0; }
EXPORT int snd_seq_set_port_info(void*, int, void*) { return 0; }
EXPORT int snd_seq_query_next_client(void*, void*) { return -ENOENT; }
EXPORT int snd_seq_query_next_port(void*, void*) { return -ENOENT; }
EXPORT int snd_seq_query_port_subscribers(void*, void*) { return -ENOENT; }
EXPORT int snd_seq_subscribe_port(void*, void*) { return 0; }
EXPORT int snd_seq_unsubscribe_port(void*, void*) { return 0; }
