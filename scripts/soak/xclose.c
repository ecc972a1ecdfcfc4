/* Asks every top-level window whose title holds the given text to close, as the window
 * manager's close button does (WM_DELETE_WINDOW). Exit status 0 when one was asked, 1 when
 * none was found, 2 without a display. Used by the soak test to quit the program at a random
 * moment. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Title(Display* display, Window window, const char* part)
{
  char* name = NULL;
  int found = 0;
  if (XFetchName(display, window, &name) && name != NULL) {
    found = strstr(name, part) != NULL;
    XFree(name);
  }
  return found;
}

static int Visit(Display* display, Window window, const char* part, Atom protocols, Atom deleteWindow, int depth)
{
  int asked = 0;
  if (Title(display, window, part)) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    asked = 1;
  }
  if (depth > 3)
    return asked;
  Window root = 0, parent = 0, *children = NULL;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i)
      asked |= Visit(display, children[i], part, protocols, deleteWindow, depth + 1);
    if (children != NULL)
      XFree(children);
  }
  return asked;
}

/* A window may go while we look at it (the program closing): that is no failure of ours. */
static int IgnoreErrors(Display* display, XErrorEvent* error)
{
  (void)display;
  (void)error;
  return 0;
}

int main(int argc, char** argv)
{
  const char* part = argc > 1 ? argv[1] : "TalvoUV";
  Display* display = XOpenDisplay(NULL);
  if (display == NULL)
    return 2;
  XSetErrorHandler(IgnoreErrors);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const int asked = Visit(display, DefaultRootWindow(display), part, protocols, deleteWindow, 0);
  XFlush(display);
  XCloseDisplay(display);
  return asked ? 0 : 1;
}
