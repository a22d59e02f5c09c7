// A stand-in for the LAME library that has every entry point the program binds but
// lame_get_lametag_frame, so a binding that checks all of them must pass it over.
// lame_close is there on purpose: it comes after the missing name.

extern "C"
{
void* lame_init() { return nullptr; }
int lame_set_num_channels (void*, int) { return 0; }
int lame_set_in_samplerate (void*, int) { return 0; }
int lame_set_out_samplerate (void*, int) { return 0; }
int lame_set_mode (void*, int) { return 0; }
int lame_set_VBR (void*, int) { return 0; }
int lame_set_brate (void*, int) { return 0; }
int lame_set_quality (void*, int) { return 0; }
void lame_set_write_id3tag_automatic (void*, int) {}
int lame_init_params (void*) { return -1; }
int lame_encode_buffer_ieee_float (void*, const float*, const float*, int, unsigned char*, int) { return -1; }
int lame_encode_flush (void*, unsigned char*, int) { return -1; }
int lame_close (void*) { return 0; }
}
