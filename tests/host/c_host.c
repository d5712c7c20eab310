/* A host written in C11 against the installed headers: plays FILE on the
   virtual device as fast as the engine keeps up, then prints the file's
   duration, whether the player stopped by itself, and how many bytes the
   device captured.   c_host FILE */
#include <stdio.h>

#include "mellix/mellix.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    _cPlayer* player = NULL;
    HRESULT hr = CoCreateInstance(&CLSID_cPlayer, NULL, CLSCTX_INPROC_SERVER, &IID__cPlayer, (void**)&player);
    if (FAILED(hr)) {
        printf("%s\n", hr == REGDB_E_CLASSNOTREG ? kClassNotRegisteredText : "no player");
        return 1;
    }
    _cPlayerHost* host = NULL;
    if (FAILED(player->lpVtbl->QueryInterface(player, &IID__cPlayerHost, (void**)&host))) return 1;

    BSTR device = BstrFromUtf8("virtual");
    BSTR name = BstrFromUtf8(argv[1]);
    int32_t r = -1, duration = 0, n = 0;
    host->lpVtbl->SetDevice(host, device);
    host->lpVtbl->put_VirtualFreeRun(host, VARIANT_TRUE);
    player->lpVtbl->Init(player, &r);
    if (r == 0) player->lpVtbl->OpenFile(player, name, &r);
    if (r == 0) player->lpVtbl->PlayFile(player, &r);
    player->lpVtbl->get_FileDuration(player, &duration);

    VARIANT_BOOL playing = VARIANT_TRUE;
    for (int i = 0; r == 0 && playing && i < 1000000; ++i) {
        host->lpVtbl->PumpMessages(host, &n);
        player->lpVtbl->get_IsPlaying(player, &playing);
    }
    long captured = 0;
    unsigned char chunk[65536];
    int32_t taken = 0;
    while (SUCCEEDED(host->lpVtbl->TakeCaptured(host, (intptr_t)chunk, (int32_t)sizeof chunk, &taken)) &&
           taken > 0)
        captured += taken;
    printf("result=%d duration=%d stopped=%d captured=%ld\n", r, duration, playing == VARIANT_FALSE,
           captured);

    player->lpVtbl->DeInit(player, &n);
    SysFreeString(device);
    SysFreeString(name);
    host->lpVtbl->Release(host);
    player->lpVtbl->Release(player);
    return r == 0 && playing == VARIANT_FALSE ? 0 : 1;
}
