// Times a program's start-up to its window on screen, without polling:
//
//   rb_map_watch TITLE TIMEOUT_S PROGRAM [ARGS...]
//   rb_map_watch TITLE TIMEOUT_S
//
// Listens for windows being mapped on the X display's root (and on the
// frames of a window manager, if one runs). With a PROGRAM: starts it and
// prints the milliseconds from the start to the map of the first window
// titled TITLE, then the program's pid; PROGRAM is left running. Without:
// prints "ready" once listening, for the caller to start the program itself,
// then the seconds of the map on CLOCK_MONOTONIC (Python's time.monotonic())
// and on CLOCK_REALTIME (`date +%s.%N`).
// Exit 1 when no such window came within TIMEOUT_S or the program ended
// first.
//
// The scripts that compare the program against a bare window used to poll
// with xdotool every 20 ms, which adds tens of ms of noise to a figure of
// tens of ms; this reads the X server's own MapNotify.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double RealNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return a;
}

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::string value;
  if (r) {
    value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                 xcb_get_property_value_length(r));
    free(r);
  }
  return value;
}

// The window or, under a window manager, one of its children has the title.
bool Titled(xcb_connection_t* c, xcb_window_t w, const std::string& title, xcb_atom_t net_name,
            int depth) {
  if (Property(c, w, net_name) == title || Property(c, w, XCB_ATOM_WM_NAME) == title) return true;
  if (depth == 0) return false;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  if (!tree) return false;
  bool found = false;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
    found = Titled(c, kids[i], title, net_name, depth - 1);
  free(tree);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s TITLE TIMEOUT_S [PROGRAM [ARGS...]]\n", argv[0]);
    return 2;
  }
  const std::string title = argv[1];
  const double timeout_ms = atof(argv[2]) * 1e3;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "no X display\n");
    return 2;
  }
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_atom_t net_name = Atom(c, "_NET_WM_NAME");
  xcb_flush(c);

  const double started = NowMs();
  pid_t pid = 0;
  if (argc > 3) {
    pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      // Our stdout is for the figure: whoever reads it to its end must not
      // wait for the program too.
      dup2(2, 1);
      execvp(argv[3], argv + 3);
      _exit(127);
    }
  } else {
    // The reply to a round trip: the server has the event mask.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    printf("ready\n");
    fflush(stdout);
  }
  pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (NowMs() - started < timeout_ms) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      double at = NowMs();
      bool hit = false;
      if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
        hit = Titled(c, w, title, net_name, 2);
      }
      free(e);
      if (hit) {
        if (pid != 0)
          printf("%.1f %d\n", at - started, static_cast<int>(pid));
        else
          printf("%.6f %.6f\n", at / 1e3, RealNow() - (NowMs() - at) / 1e3);
        return 0;
      }
    }
    if (xcb_connection_has_error(c)) break;
    if (pid != 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
      fprintf(stderr, "the program ended before its window showed\n");
      return 1;
    }
    poll(&pfd, 1, 10);
  }
  fprintf(stderr, "no window titled %s within %s s\n", title.c_str(), argv[2]);
  if (pid != 0) kill(pid, SIGTERM);
  return 1;
}
