/* A stand-in for WhatsApp Desktop in tests: a GTK 3 window laid out like WhatsApp's chat window (header in
 * the top 65 px, composer row with 36 x 36 send and microphone buttons at the bottom, 50-row chat and
 * message lists between), whose elements carry WhatsApp's accessibility identifiers. It takes one command
 * per line on stdin and reports on stdout, one line each:
 *   header TEXT | draft TEXT (C escapes) | send shown|hidden|enabled|disabled | microphone shown|hidden |
 *   focus composer|header | ptt none|recording|draft | ptt-in-list on|off | disable trash|pause|play|send |
 *   size WxH | filler N | quit
 * Every command is answered "ok COMMAND" once done; button presses as "pressed send N" / "pressed
 * microphone N" / "pressed trash|pause|play|draft-send N", key presses as "key NAME" and releases as
 * "release NAME", draft changes as "text TEXT" (C escapes). "ready" when shown.
 * The push-to-talk controls follow presses as WhatsApp's do: the microphone starts recording (trash, pause),
 * pause leaves a draft (trash, play, send), trash or send ends it. Controls of another state are destroyed,
 * not hidden: a hidden widget can stay in the accessibility tree. "filler N" adds N labels to the composer
 * row, for walks that must visit many elements. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

/* shownIn() maps each state to the set of controls it shows. */
typedef enum { PTT_NONE, PTT_RECORDING, PTT_DRAFT } PushToTalkState;

/* One push-to-talk control: its report name, label, accessible identifier, and the state a press leads to. */
typedef struct {
    /* `name` is the word used in press reports, `label` is the button text, and `identifier` goes
       to the accessible object. */
    const char *name, *label, *identifier;
    /* The state that a press of this control leads to. */
    PushToTalkState next;
    /* NULL while the control is absent; applyState sets it when it creates the button and resets
       it when it destroys the button. */
    GtkWidget* button;
    int presses;
    /* Lets the clicked handler, which receives only the Control, reach the shared state. */
    struct Fixture* fixture;
} Control;

/* Indexes into `controls`; CONTROL_COUNT sizes that array and bounds every loop over it. */
enum { CONTROL_TRASH, CONTROL_PAUSE, CONTROL_PLAY, CONTROL_SEND, CONTROL_COUNT };

typedef struct Fixture {
    /* `send` and `microphone` are NULL while absent, the same convention as Control.button. */
    GtkWidget *window, *header, *headerLabel, *composerRow, *composer, *send, *microphone;
    /* Index 0 lives in the message list and index 1 in the chat list, the pairing showListControls
       uses. */
    GtkWidget *chatList, *messageList, *listControls[2];
    int sendPresses, microphonePresses;
    PushToTalkState state;
    Control controls[CONTROL_COUNT];
} Fixture;

/* Each report is one line and is flushed at once, so a reader on the pipe sees it without waiting
   for a full buffer. */
static void report(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    putchar('\n');
    fflush(stdout);
}

/* The identifier is set on the ATK object, which is what an accessibility walk reads. */
static void identify(GtkWidget* widget, const char* identifier) {
    atk_object_set_accessible_id(gtk_widget_get_accessible(widget), identifier);
}

static void onSend(GtkButton* button, Fixture* fixture) {
    (void)button;
    report("pressed send %d", ++fixture->sendPresses);
}

static void setPushToTalk(Fixture* fixture, PushToTalkState state);

/* A microphone press always moves to recording, whatever the state before. */
static void onMicrophone(GtkButton* button, Fixture* fixture) {
    (void)button;
    report("pressed microphone %d", ++fixture->microphonePresses);
    setPushToTalk(fixture, PTT_RECORDING);
}

static GtkWidget* squareButton(const char* label, const char* identifier) {
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_size_request(button, 36, 36);
    identify(button, identifier);
    return button;
}

/* The button is created only when absent and destroyed only when present, so repeating a command
   changes nothing. */
static void showSend(Fixture* fixture, gboolean shown) {
    if (shown && fixture->send == NULL) {
        fixture->send = squareButton(">", "ChatBar_SendButton");
        g_signal_connect(fixture->send, "clicked", G_CALLBACK(onSend), fixture);
        gtk_box_pack_end(GTK_BOX(fixture->composerRow), fixture->send, FALSE, FALSE, 0);
        gtk_widget_show(fixture->send);
    } else if (!shown && fixture->send != NULL) {
        gtk_widget_destroy(fixture->send);
        fixture->send = NULL;
    }
}

/* Recording shows trash and pause, draft shows trash, play and send, and PTT_NONE shows none. */
static gboolean shownIn(int control, PushToTalkState state) {
    if (state == PTT_RECORDING)
        return control == CONTROL_TRASH || control == CONTROL_PAUSE;
    if (state == PTT_DRAFT)
        return control != CONTROL_PAUSE;
    return FALSE;
}

static gboolean applyState(gpointer data);

/* Receives its own Control rather than the Fixture, and reaches the shared state through the
   control's back-pointer. */
static void onControl(GtkButton* button, Control* control) {
    (void)button;
    report("pressed %s %d", control->name, ++control->presses);
    /* The press's own button may go: change the state once the click is over. */
    control->fixture->state = control->next;
    /* The new state is applied from an idle callback after this handler returns. */
    g_idle_add(applyState, control->fixture);
}

/* Creates or destroys each control to match the current state. Returning G_SOURCE_REMOVE makes an
   idle call run once. pack_end places each newly created button at the end side of the row, inside
   those packed before it. */
static gboolean applyState(gpointer data) {
    Fixture* fixture = data;
    for (int index = 0; index < CONTROL_COUNT; ++index) {
        Control* control = &fixture->controls[index];
        const gboolean shown = shownIn(index, fixture->state);
        if (shown && control->button == NULL) {
            control->button = squareButton(control->label, control->identifier);
            g_signal_connect(control->button, "clicked", G_CALLBACK(onControl), control);
            gtk_box_pack_end(GTK_BOX(fixture->composerRow), control->button, FALSE, FALSE, 0);
            gtk_widget_show(control->button);
        } else if (!shown && control->button != NULL) {
            gtk_widget_destroy(control->button);
            control->button = NULL;
        }
    }
    return G_SOURCE_REMOVE;
}

/* Applies the state immediately; command lines and the microphone press reach this directly. */
static void setPushToTalk(Fixture* fixture, PushToTalkState state) {
    fixture->state = state;
    applyState(fixture);
}

/* Buttons with push-to-talk identifiers inside the message list and the chat list. */
static void showListControls(Fixture* fixture, gboolean shown) {
    /* The message list gets the draft-send identifier and the chat list the trash identifier, so
       walks can be checked against look-alike identifiers outside the composer. */
    GtkWidget* lists[2] = {fixture->messageList, fixture->chatList};
    const char* identifiers[2] = {"ChatBar_PTTDraft_SendButton", "ChatBar_PTTDraft_TrashButton"};
    for (int index = 0; index < 2; ++index) {
        if (shown && fixture->listControls[index] == NULL) {
            fixture->listControls[index] = squareButton("x", identifiers[index]);
            gtk_list_box_insert(GTK_LIST_BOX(lists[index]), fixture->listControls[index], -1);
            gtk_widget_show_all(lists[index]);
        } else if (!shown && fixture->listControls[index] != NULL) {
            /* gtk_list_box_insert wraps the button in a row, so destroying the parent row removes
               both. */
            gtk_widget_destroy(gtk_widget_get_parent(fixture->listControls[index]));
            fixture->listControls[index] = NULL;
        }
    }
}

/* Commands name the draft-send control "send". Returns FALSE when no control has that name or its
   button is currently absent, which command() reports as unknown. */
static gboolean disableControl(Fixture* fixture, const char* name) {
    for (int index = 0; index < CONTROL_COUNT; ++index) {
        Control* control = &fixture->controls[index];
        const char* shortName = index == CONTROL_SEND ? "send" : control->name;
        if (strcmp(name, shortName) == 0 && control->button != NULL) {
            gtk_widget_set_sensitive(control->button, FALSE);
            return TRUE;
        }
    }
    return FALSE;
}

static void showMicrophone(Fixture* fixture, gboolean shown) {
    if (shown && fixture->microphone == NULL) {
        fixture->microphone = squareButton("o", "ChatBar_VoiceMessageButton");
        g_signal_connect(fixture->microphone, "clicked", G_CALLBACK(onMicrophone), fixture);
        gtk_box_pack_end(GTK_BOX(fixture->composerRow), fixture->microphone, FALSE, FALSE, 0);
        gtk_widget_show(fixture->microphone);
    } else if (!shown && fixture->microphone != NULL) {
        gtk_widget_destroy(fixture->microphone);
        fixture->microphone = NULL;
    }
}

/* Reports the whole buffer on every change. g_strescape turns newlines and quotes into C escapes,
   so the text stays on one line. */
static void onDraftChanged(GtkTextBuffer* buffer, Fixture* fixture) {
    (void)fixture;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    gchar* escaped = g_strescape(text, "");
    report("text %s", escaped);
    g_free(escaped);
    g_free(text);
}

/* Returning FALSE lets the key go on to the focused widget, so typing still reaches the composer.
   A keyval without a name is reported as "?". */
static gboolean onKey(GtkWidget* widget, GdkEventKey* event, Fixture* fixture) {
    (void)widget;
    (void)fixture;
    const char* name = gdk_keyval_name(event->keyval);
    report("%s %s", event->type == GDK_KEY_RELEASE ? "release" : "key", name != NULL ? name : "?");
    return FALSE;
}

/* Builds a list of 50 rows labelled "PREFIX 1" to "PREFIX 50" and returns the scrolled window
   holding it. The list itself comes back through listOut. */
static GtkWidget* rows(const char* identifier, const char* prefix, GtkWidget** listOut) {
    GtkWidget* list = gtk_list_box_new();
    *listOut = list;
    identify(list, identifier);
    for (int index = 1; index <= 50; ++index) {
        gchar* text = g_strdup_printf("%s %d", prefix, index);
        gtk_list_box_insert(GTK_LIST_BOX(list), gtk_label_new(text), -1);
        /* WhatsApp's rows speak their texts themselves, as the row's name. */
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), index - 1);
        atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(row)), text);
        g_free(text);
    }
    GtkWidget* scrolled = gtk_scrolled_window_new(NULL, NULL);
    gtk_container_add(GTK_CONTAINER(scrolled), list);
    return scrolled;
}

/* The argument is everything after the first space, or empty when there is none. Rejected input is
   answered "unknown" and returns before the "ok" at the end. */
static void command(Fixture* fixture, const char* line) {
    const char* space = strchr(line, ' ');
    const char* argument = space != NULL ? space + 1 : "";
    if (g_str_has_prefix(line, "header ")) {
        gtk_label_set_text(GTK_LABEL(fixture->headerLabel), argument);
    } else if (g_str_has_prefix(line, "draft ")) {
        /* g_strcompress undoes C escapes, so `draft a\nb` sets two lines. */
        gchar* text = g_strcompress(argument);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(fixture->composer)), text, -1);
        g_free(text);
    } else if (strcmp(line, "send shown") == 0) {
        showSend(fixture, TRUE);
    } else if (strcmp(line, "send hidden") == 0) {
        showSend(fixture, FALSE);
    } else if (strcmp(line, "send enabled") == 0 || strcmp(line, "send disabled") == 0) {
        /* The send button is created first if absent, so `fixture->send` is not NULL on the next
           line. */
        showSend(fixture, TRUE);
        gtk_widget_set_sensitive(fixture->send, strcmp(line, "send enabled") == 0);
    } else if (strcmp(line, "microphone shown") == 0 || strcmp(line, "microphone hidden") == 0) {
        showMicrophone(fixture, strcmp(line, "microphone shown") == 0);
    } else if (strcmp(line, "focus composer") == 0 || strcmp(line, "focus header") == 0) {
        gtk_window_present(GTK_WINDOW(fixture->window));
        gtk_widget_grab_focus(strcmp(line, "focus composer") == 0 ? fixture->composer : fixture->header);
    } else if (strcmp(line, "ptt none") == 0) {
        setPushToTalk(fixture, PTT_NONE);
    } else if (strcmp(line, "ptt recording") == 0) {
        setPushToTalk(fixture, PTT_RECORDING);
    } else if (strcmp(line, "ptt draft") == 0) {
        setPushToTalk(fixture, PTT_DRAFT);
    } else if (strcmp(line, "ptt-in-list on") == 0 || strcmp(line, "ptt-in-list off") == 0) {
        showListControls(fixture, strcmp(line, "ptt-in-list on") == 0);
    } else if (g_str_has_prefix(line, "disable ")) {
        if (!disableControl(fixture, argument)) {
            report("unknown %s", line);
            return;
        }
    } else if (g_str_has_prefix(line, "size ")) {
        int width = 0, height = 0;
        /* Both numbers must parse and be positive, so "0x10" or "800" is rejected. */
        if (sscanf(argument, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
            report("unknown %s", line);
            return;
        }
        gtk_window_resize(GTK_WINDOW(fixture->window), width, height);
    } else if (g_str_has_prefix(line, "filler ")) {
        /* atoi gives 0 for text that isn't a number, which packs an empty box and still answers
           ok. */
        const int count = atoi(argument);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        for (int index = 0; index < count; ++index)
            gtk_box_pack_start(GTK_BOX(box), gtk_label_new("."), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(fixture->composerRow), box, FALSE, FALSE, 0);
        gtk_widget_show_all(box);
    } else if (strcmp(line, "quit") == 0) {
        /* gtk_main_quit only makes gtk_main return once this handler is done, so "ok quit" is
           still reported. */
        gtk_main_quit();
    } else {
        report("unknown %s", line);
        return;
    }
    report("ok %s", line);
}

/* Reads one line per wakeup, and g_strchomp strips the newline and trailing whitespace. At end of
   input or on a read error, returning FALSE removes the watch and the main loop ends. */
static gboolean onInput(GIOChannel* channel, GIOCondition condition, Fixture* fixture) {
    (void)condition;
    gchar* line = NULL;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, NULL, NULL);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return FALSE;
    }
    if (line != NULL) {
        g_strchomp(line);
        command(fixture, line);
        g_free(line);
    }
    return TRUE;
}

/* A one-shot timeout set 100 ms after setup, so "ready" comes after gtk_widget_show_all. */
static gboolean announce(gpointer data) {
    (void)data;
    report("ready");
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    /* Zero initialisation leaves every widget pointer NULL, which the show functions read as
       absent. */
    Fixture fixture = {0};
    /* Each control's back-pointer is the address of this local, which stays valid while gtk_main
       runs. */
    const Control controls[CONTROL_COUNT] = {
        {"trash", "t", "ChatBar_PTTDraft_TrashButton", PTT_NONE, NULL, 0, &fixture},
        {"pause", "p", "ChatBar_PTTDraft_PauseButton", PTT_DRAFT, NULL, 0, &fixture},
        {"play", "l", "ChatBar_PTTDraft_PlaybackPlayButton", PTT_DRAFT, NULL, 0, &fixture},
        {"draft-send", "s", "ChatBar_PTTDraft_SendButton", PTT_NONE, NULL, 0, &fixture},
    };
    memcpy(fixture.controls, controls, sizeof controls);
    /* Optional arguments are the header text (default "Alice") and an x y position, which is used
       only when both are given. */
    const char* title = argc > 1 ? argv[1] : "Alice";
    const int x = argc > 3 ? atoi(argv[2]) : 0;
    const int y = argc > 3 ? atoi(argv[3]) : 0;

    fixture.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(fixture.window), "WhatsApp");
    gtk_window_set_default_size(GTK_WINDOW(fixture.window), 900, 700);
    gtk_window_move(GTK_WINDOW(fixture.window), x, y);
    /* Closing the window also ends the main loop. */
    g_signal_connect(fixture.window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(fixture.window, "key-press-event", G_CALLBACK(onKey), &fixture);
    g_signal_connect(fixture.window, "key-release-event", G_CALLBACK(onKey), &fixture);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(fixture.window), column);

    GtkWidget* headerRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(headerRow, -1, 65);
    fixture.headerLabel = gtk_label_new(title);
    fixture.header = gtk_button_new();
    gtk_container_add(GTK_CONTAINER(fixture.header), fixture.headerLabel);
    identify(fixture.header, "NavigationBar_HeaderViewButton");
    gtk_widget_set_valign(fixture.header, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(headerRow), fixture.header, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), headerRow, FALSE, FALSE, 0);

    GtkWidget* lists = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* chats = rows("ChatListView_TableView", "Chat", &fixture.chatList);
    gtk_widget_set_size_request(chats, 300, -1);
    gtk_box_pack_start(GTK_BOX(lists), chats, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(lists), rows("ChatMessagesTableView", "Message", &fixture.messageList), TRUE,
                       TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), lists, TRUE, TRUE, 0);

    /* The composer row spaces its children 4 px apart; showMicrophone, showSend and applyState
       pack buttons at its end. */
    fixture.composerRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    fixture.composer = gtk_text_view_new();
    identify(fixture.composer, "ChatBar_ComposerTextView");
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(fixture.composer)), "changed",
                     G_CALLBACK(onDraftChanged), &fixture);
    gtk_box_pack_start(GTK_BOX(fixture.composerRow), fixture.composer, TRUE, TRUE, 0);
    /* pack_end keeps the composer row at the bottom of the column, below the lists that take the
       remaining height. */
    gtk_box_pack_end(GTK_BOX(column), fixture.composerRow, FALSE, FALSE, 0);
    showMicrophone(&fixture, TRUE);

    /* File descriptor 0 is stdin. HUP and ERR are watched too, so a closed pipe wakes onInput,
       which then sees EOF. */
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, (GIOFunc)onInput, &fixture);
    gtk_widget_show_all(fixture.window);
    g_timeout_add(100, announce, NULL);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
