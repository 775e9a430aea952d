#!/bin/bash
# Replaces the console's folder with the unpacked update once the console has ended. No move replaces or
# enters anything already at its destination, so nothing another user may have put there is ever moved
# into or started.

# The tools come from the system's own folders, never from a folder earlier on the user's PATH. The
# console started again gets the user's own PATH back, through nohup named by its path.
USER_PATH=$PATH
PATH=/usr/bin:/bin
export PATH

log_cmd() {
    /usr/bin/logger -t "Console Update Script" "$@"
}

# Renames $1 to $2 only when nothing is at $2 (mv -T -n renames with RENAME_NOREPLACE). mv -n may end
# well without moving anything, so success is $1 being gone.
move_to_free_name() {
    mv -T -n -- "$1" "$2" && [ ! -e "$1" ] && [ ! -L "$1" ]
}

APP_NAME=@@APP_NAME@@
APP_PARENT=@@APP_PARENT@@
APP_VERSION=@@APP_VERSION@@
NEW_APP_NAME=@@NEW_APP_NAME@@
NEW_APP_PARENT=@@NEW_APP_PARENT@@
TEMP_FOLDER_PATH=@@TEMP_FOLDER@@
PID_FILE=@@PID_FILE_PATH@@
EXECUTABLE_NAME=@@EXECUTABLE_NAME@@
APP_PID=@@APP_PID@@

readonly true=1
readonly false=0

APP_PATH="$APP_PARENT/$APP_NAME"
NEW_APP_PATH="$NEW_APP_PARENT/$NEW_APP_NAME"
RENAMED_APP_NAME="$APP_NAME-$(date +%Y%m%d%H%M%S)"
RENAMED_APP_PATH="$APP_PARENT/$RENAMED_APP_NAME"

log_cmd "STARTING UPDATE OF $APP_NAME"

# True while the console's process runs. One that has ended but that its parent has not collected yet
# (state Z) has ended: the state follows the last ") " of its stat line.
console_runs() {
    kill -0 "$APP_PID" 2>/dev/null || return 1
    local stat=
    { read -r stat <"/proc/$APP_PID/stat"; } 2>/dev/null
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Wait for the console to end. Its marker goes first, as it begins to quit: a console that has not deleted
# it after ten tests, one second apart, never quit.
counter=10
while [ -f "$PID_FILE" ]; do
    log_cmd "Checking to see if $PID_FILE exists, $counter"
    sleep 1
    counter=$((counter - 1))
    if [ $counter -eq 0 ]; then
        log_cmd "ERROR: Could not update app, it never quit"
        exit 1
    fi
done
# Then its process, however long the rest of its quit takes (its windows and web engine, on a busy machine
# many seconds): an update that gave up meanwhile would be lost without a word.
while console_runs; do
    sleep 1
done

# Only a folder of this user's own, and no link, is moved in and started: anything else at its path,
# whoever put it there, is left alone, and so is the console's folder.
if [ ! -d "$NEW_APP_PATH" ] || [ -L "$NEW_APP_PATH" ] || [ ! -O "$NEW_APP_PATH" ]; then
    log_cmd "ERROR: $NEW_APP_PATH is not a folder of this user's own, so it is not installed"
    exit 1
fi

PROCEED=$true

log_cmd "Renaming old application $APP_NAME to $RENAMED_APP_PATH"
if move_to_free_name "$APP_PATH" "$RENAMED_APP_PATH"; then
    log_cmd "...confirmed"
else
    log_cmd "Could not rename old application to $RENAMED_APP_PATH"
    PROCEED=$false
fi

if [ $PROCEED -eq $true ]; then
    log_cmd "Moving new application $NEW_APP_PATH to folder $APP_PARENT"
    if move_to_free_name "$NEW_APP_PATH" "$APP_PATH"; then
        log_cmd "...confirmed"
    else
        log_cmd "Could not move in new application"
        log_cmd "Attempting to restore old application and launch it"
        # A copy across file systems that stopped halfway is this user's own; anything else there stays.
        if [ -d "$APP_PATH" ] && [ ! -L "$APP_PATH" ] && [ -O "$APP_PATH" ]; then
            rm -fr -- "$APP_PATH"
        fi
        if move_to_free_name "$RENAMED_APP_PATH" "$APP_PATH"; then
            PATH=$USER_PATH /usr/bin/nohup "$APP_PATH/$EXECUTABLE_NAME" --update-fail >/dev/null 2>&1 &
        else
            log_cmd "Could not restore old application, which stays at $RENAMED_APP_PATH"
        fi
        PROCEED=$false
    fi
fi

if [ $PROCEED -eq $true ]; then
    log_cmd "Removing old application $RENAMED_APP_NAME"
    rm -fr -- "$RENAMED_APP_PATH"
    log_cmd "Starting new application at $APP_PATH"
    PATH=$USER_PATH /usr/bin/nohup "$APP_PATH/$EXECUTABLE_NAME" --update-success "$APP_VERSION" >/dev/null 2>&1 &
fi

if [ $PROCEED -eq $true ]; then
    log_cmd "Removing temp folder"
    rm -fr -- "$TEMP_FOLDER_PATH"
    # The unpacking folder and the private folder that held the download are empty now; rmdir removes a
    # folder only when it is.
    rmdir -- "$NEW_APP_PARENT" 2>/dev/null && rmdir -- "$(dirname -- "$NEW_APP_PARENT")" 2>/dev/null
fi
