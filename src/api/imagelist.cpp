/*
 * imagelist.cpp - the pending image list of MultiStream
 *
 *   ImageListCount, ImageListHead        the list and its count
 *   ImageListAppend, ImageListUnlink     links
 *   ImageListDestroy                     an entry and its buffer
 *   MultiStreamReleaseList               every entry (TerminateLib, a new page)
 *
 * Kept apart from the exports so that the life cycle releases the list
 * without the image steps that fill it.
 */
#include "api/multiimage.h"
#include "frame/memory.h"

int32_t ImageListCount = 0;

namespace {
ImageList* g_head = nullptr;
}

ImageList* ImageListHead() { return g_head; }

void ImageListAppend(ImageList* entry) {
  if (g_head == nullptr) {
    g_head = entry;
    return;
  }
  ImageList* last = g_head;
  while (last->next) last = last->next;
  last->next = entry;
  entry->previous = last;
}

void ImageListUnlink(ImageList* entry) {
  if (entry->previous) entry->previous->next = entry->next;
  if (entry->next) entry->next->previous = entry->previous;
  if (g_head == entry) g_head = entry->next;
  entry->next = entry->previous = nullptr;
}

void ImageListDestroy(ImageList* entry) {
  if (entry->buffer) FreeMemoryInternal(entry->buffer);
  delete entry;
}

void MultiStreamReleaseList() {
  while (g_head) {
    ImageList* e = g_head;
    ImageListUnlink(e);
    ImageListDestroy(e);
  }
  ImageListCount = 0;
}
