/* Resource numbers, control ids and texts of the plug-in's dialogs; read by the resource compiler
   (plugin.rc) as well as by the C++ sources, so only preprocessor definitions belong here. */
#ifndef VELMORA_RESOURCE_IDS_H
#define VELMORA_RESOURCE_IDS_H

#define IDD_VELMORA_CONFIG 101
#define IDB_VELMORA_LOGO 104
#define IDD_VELMORA_ABOUT 105
#define IDC_DISABLE_SURROUND 1000
#define IDC_READ_ID3_TITLE 1001
#define IDC_VELMORA_STATIC (-1)

#define VELMORA_DIALOG_FONT "MS Sans Serif"
#define VELMORA_DIALOG_POINTS 8

#define VELMORA_CONFIG_CAPTION "Draveth Velmora"
#define VELMORA_CONFIG_DECODER_GROUP "Decoder"
#define VELMORA_CONFIG_DISABLE_SURROUND "Disable surround decoding"
#define VELMORA_CONFIG_TAGS_GROUP "Title/Tags"
#define VELMORA_CONFIG_READ_ID3 "Read ID3 tags for title"
#define VELMORA_OK_TEXT "OK"

#define VELMORA_ABOUT_CAPTION "About Draveth Velmora Winamp Plugin V1.1.0"
#define VELMORA_ABOUT_TEXT "Velmora Winamp Plugin V1.1.0\n Velmora Decoder V4.0.0f"
#define VELMORA_ABOUT_NOTICE_1 "Plays MP3 files that carry Velmora side information as 5.1 surround: front left and right, centre, LFE, left and right surround."
#define VELMORA_ABOUT_NOTICE_2 "Other MP3 files, and all files with surround decoding disabled, play in the front left and right channels."
#define VELMORA_LOGO_TEXT "104"

#endif
