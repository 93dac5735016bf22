"""libmorvel.so.1 through ctypes: where it is found and the functions that the module calls."""

import ctypes
import os

SONAME = "libmorvel.so.1"


class Buffer(ctypes.Structure):
    """morvel_buffer: bytes that the library allocated, freed by morvel_buffer_free."""

    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]


def _path():
    # The build tree links the built library beside the package, and an install the installed
    # one; elsewhere the loader looks for it by its SONAME.
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME)
    return beside if os.path.exists(beside) else SONAME


# A CDLL, not a PyDLL: ctypes releases the GIL for the length of every call, so that threads
# convert side by side.
lib = ctypes.CDLL(_path())
path = lib._name

_converter = ctypes.c_void_p
_text = ctypes.c_char_p
_number = ctypes.POINTER(ctypes.c_double)
_buffer = ctypes.POINTER(Buffer)
_plan = ctypes.c_void_p

# morvel_plan_file_fn: one file of a planned set, whole; 0 goes on.
PlanFile = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p,
                            ctypes.POINTER(ctypes.c_ubyte), ctypes.c_size_t)

_prototypes = {
    "morvel_version": (_text, []),
    "morvel_code_name": (_text, [ctypes.c_int]),
    "morvel_code_heading": (_text, [ctypes.c_int]),
    "morvel_option_name": (_text, [ctypes.c_int]),
    "morvel_result_name": (_text, [ctypes.c_int]),
    "morvel_plan_setting_name": (_text, [ctypes.c_int]),
    "morvel_converter_new": (_converter, []),
    "morvel_converter_free": (None, [_converter]),
    "morvel_set_input_name": (ctypes.c_int, [_converter, _text]),
    "morvel_set_int": (ctypes.c_int, [_converter, ctypes.c_int, ctypes.c_longlong]),
    "morvel_set_double": (ctypes.c_int, [_converter, ctypes.c_int, ctypes.c_double]),
    "morvel_set_string": (ctypes.c_int, [_converter, ctypes.c_int, _text]),
    "morvel_get_double": (ctypes.c_int, [_converter, ctypes.c_int, _number]),
    # The file's bytes go as a char pointer: ctypes passes a bytes object's own buffer.
    "morvel_convert_memory": (ctypes.c_int, [_converter, _text, ctypes.c_size_t, _buffer, _buffer]),
    "morvel_decode_memory": (ctypes.c_int, [_converter, _text, ctypes.c_size_t, _buffer]),
    "morvel_buffer_free": (None, [_buffer]),
    "morvel_error_code": (ctypes.c_int, [_converter]),
    "morvel_error_option": (ctypes.c_int, [_converter]),
    "morvel_error_message": (_text, [_converter]),
    "morvel_get_result": (ctypes.c_int, [_converter, ctypes.c_int, _number]),
    "morvel_settings_line": (_text, [_converter]),
    "morvel_chosen_line": (_text, [_converter]),
    "morvel_made_line": (_text, [_converter]),
    "morvel_warnings": (_text, [_converter]),
    "morvel_plan_new": (_plan, []),
    "morvel_plan_free": (None, [_plan]),
    "morvel_plan_set": (ctypes.c_int, [_plan, _text, _text]),
    "morvel_plan_add_list": (ctypes.c_int, [_plan, _text, _text, ctypes.c_size_t]),
    "morvel_plan_add_sound": (ctypes.c_int, [_plan, _text, _text]),
    "morvel_plan_sound_count": (ctypes.c_size_t, [_plan]),
    "morvel_plan_sound_source": (_text, [_plan, ctypes.c_size_t]),
    "morvel_plan_give_memory": (ctypes.c_int, [_plan, ctypes.c_size_t, _text, ctypes.c_size_t]),
    "morvel_plan_run": (ctypes.c_int, [_plan]),
    "morvel_plan_report": (_text, [_plan]),
    "morvel_plan_room": (ctypes.c_ulong, [_plan]),
    "morvel_plan_files": (ctypes.c_int, [_plan, PlanFile, ctypes.c_void_p]),
    "morvel_plan_error_message": (_text, [_plan]),
    "morvel_plan_error_message_named": (_text, [_plan, ctypes.POINTER(ctypes.c_char_p),
                                                ctypes.c_size_t]),
}
for _name, (_result, _arguments) in _prototypes.items():
    _function = getattr(lib, _name)
    _function.restype = _result
    _function.argtypes = _arguments
