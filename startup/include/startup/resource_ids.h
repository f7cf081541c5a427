// Resource ids of play's XML tables (resource type "XML"). Also included by
// the resource script, so only preprocessor definitions here.
#pragma once

#define IDR_XML_LANG_ENGLISH 1359
#define IDR_XML_LANG_CHINESE_SIMPLIFIED 1360
#define IDR_XML_LANG_CHINESE_TRADITIONAL 1361
#define IDR_XML_LANG_ARABIC 1362
#define IDR_XML_LANGUAGE_NAMES 1363
